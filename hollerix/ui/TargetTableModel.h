#pragma once

#include "engine/ProbeOutcome.h"

#include <QAbstractTableModel>
#include <QString>

#include <unordered_map>
#include <vector>

class CItem;
class Monitor;

// The main window's target list as a table: one row per target of the
// monitor's list, in list order. Every cell is read from the list and the
// monitor when the view asks for it; the model keeps only what a running
// cycle has set in each row since the list was last shown.
class TargetTableModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        AddressColumn = 0,
        PortColumn = 1,
        OkColumn = 2,
        RttColumn = 3,
        // What failed, the loss of several echoes, an HTTP(S) status; its
        // tooltip has every measure.
        DetailsColumn = 4,
        ColumnCount = 5,
    };

    explicit TargetTableModel(const Monitor &monitor, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The list or its targets changed: every row shows the target as it is
    // now, with what this run found for it (or only a stored "Yes"), and
    // what cycles set before is dropped.
    void reload();

    // A cycle's result for a row: setRowResult sets the OK cell alone,
    // setRowOutcome the OK and the RTT cells.
    void setRowResult(int row, bool ok);
    void setRowOutcome(int row, const ProbeOutcome &outcome);

    // The OK cell's text for an outcome: "Yes", "No", or "Error: " and the
    // system's words.
    static QString okText(const ProbeOutcome &outcome);
    // The RTT cell's text: the round-trip time of a success, empty otherwise.
    static QString rttText(const ProbeOutcome &outcome);
    // The Details cell's text: what an answer failed ("status 503",
    // "certificate expires in 3 days"), the loss of several echoes as a
    // percentage ("loss 50%"), an HTTP(S) target's status.
    static QString detailsText(const ProbeOutcome &outcome);

private:
    // What a cycle set in a row; allocated for the whole list at the first
    // row a cycle sets, so a list only shown costs nothing here.
    enum Cells : quint8 {
        OkSet = 1,
        RttSet = 2,
        // The RTT cell was set from a success: it shows outcome.rtt, even
        // when an OK cell set alone later says otherwise.
        RttOfSuccess = 4,
    };
    // A few bytes a row, as a list may hold hundreds of thousands: the
    // whole outcome of the rarer rows (a local error, a rejected answer,
    // several echoes, an HTTP(S) check) is kept beside them.
    struct RowShown
    {
        qint64 rttMicroseconds = -1; // none
        bool ok = false;
        bool localError = false;
        quint8 cells = 0;
    };
    // The outcome a row's cells show, as the cycle set it.
    ProbeOutcome shownOutcome(int row) const;

    RowShown *shownRow(int row);
    QString okCell(int row) const;
    QString rttCell(int row) const;
    // What the row's cells show: a running cycle's, else the last one's.
    ProbeOutcome rowOutcome(int row) const;
    void rowChanged(int row, Column first, Column last);

    const Monitor &m_monitor;
    std::vector<RowShown> m_shown;
    std::unordered_map<int, ProbeOutcome> m_detailed;
};
