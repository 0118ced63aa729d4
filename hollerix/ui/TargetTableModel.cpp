#include "TargetTableModel.h"

#include "common/ByteText.h"
#include "engine/Monitor.h"
#include "engine/RoundTripText.h"

TargetTableModel::TargetTableModel(const Monitor &monitor, QObject *parent)
    : QAbstractTableModel(parent)
    , m_monitor(monitor)
{
}

int TargetTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_monitor.list().count();
}

int TargetTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TargetTableModel::okText(const ProbeOutcome &outcome)
{
    // A probe that could not start here tells why instead of "No": the
    // target was not asked.
    if (outcome.localError())
        return QStringLiteral("Error: ") + QString::fromLocal8Bit(outcome.detail);
    return outcome.ok ? QStringLiteral("Yes") : QStringLiteral("No");
}

QString TargetTableModel::rttText(const ProbeOutcome &outcome)
{
    return outcome.ok && outcome.rtt ? QString::fromLatin1(RoundTripText::milliseconds(*outcome.rtt)) : QString();
}

QString TargetTableModel::detailsText(const ProbeOutcome &outcome)
{
    if (!outcome.measures)
        return outcome.reason == ProbeOutcome::Reason::Rejected ? ByteText::decode(outcome.detail) : QString();
    const ProbeMeasures &m = *outcome.measures;
    const QString reason = outcome.ok ? QString() : ByteText::decode(outcome.reasonText());
    if (m.sent > 0) {
        // Several echoes: the loss as a percentage, and what else failed.
        QString text = QStringLiteral("loss ") + QString::fromLatin1(RoundTripText::lossPercent(m));
        if (outcome.reason == ProbeOutcome::Reason::Rejected && !reason.startsWith(QLatin1String("loss")))
            text += QStringLiteral(", ") + reason;
        return text;
    }
    if (!reason.isEmpty())
        return reason;
    return m.httpStatus > 0 ? QStringLiteral("status %1").arg(m.httpStatus) : QString();
}

QVariant TargetTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(index.column() == DetailsColumn ? Qt::AlignLeft | Qt::AlignVCenter
                                                                                 : Qt::AlignCenter));
    if (role == Qt::ToolTipRole && index.column() == DetailsColumn) {
        const ProbeOutcome outcome = rowOutcome(index.row());
        return outcome.measures ? QString::fromLatin1(RoundTripText::measures(outcome)) : QString();
    }
    if (role != Qt::DisplayRole)
        return {};
    const CItem &target = m_monitor.list().at(index.row());
    switch (index.column()) {
    case AddressColumn:
        return ByteText::decode(target.shownAddress());
    case PortColumn:
        return target.isIcmp() ? QStringLiteral("ICMP") : QString::number(target.probedPort());
    case OkColumn:
        return okCell(index.row());
    case RttColumn:
        return rttCell(index.row());
    case DetailsColumn:
        return detailsText(rowOutcome(index.row()));
    }
    return {};
}

ProbeOutcome TargetTableModel::rowOutcome(int row) const
{
    if (size_t(row) < m_shown.size() && (m_shown[size_t(row)].cells & RttSet))
        return shownOutcome(row);
    if (const ProbeOutcome *outcome = m_monitor.lastOutcome(m_monitor.list().at(row)))
        return *outcome;
    return {};
}

QVariant TargetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case AddressColumn:
        return QStringLiteral("IP Address");
    case PortColumn:
        return QStringLiteral("Port");
    case OkColumn:
        return QStringLiteral("OK");
    case RttColumn:
        return QStringLiteral("RTT (ms)");
    case DetailsColumn:
        return QStringLiteral("Details");
    }
    return {};
}

QString TargetTableModel::okCell(int row) const
{
    if (size_t(row) < m_shown.size() && (m_shown[size_t(row)].cells & OkSet))
        return okText(shownOutcome(row));
    // What this run found; before the first probe only a stored "Yes" says
    // anything, and the cell stays empty otherwise.
    const CItem &target = m_monitor.list().at(row);
    if (const ProbeOutcome *outcome = m_monitor.lastOutcome(target))
        return okText(*outcome);
    if (target.m_bLastOk != 0)
        return okText(ProbeOutcome::success({}));
    return {};
}

QString TargetTableModel::rttCell(int row) const
{
    if (size_t(row) < m_shown.size() && (m_shown[size_t(row)].cells & RttSet)) {
        const RowShown &shown = m_shown[size_t(row)];
        return (shown.cells & RttOfSuccess) && shown.rttMicroseconds >= 0
            ? QString::fromLatin1(RoundTripText::milliseconds(ProbeOutcome::Duration(shown.rttMicroseconds)))
            : QString();
    }
    if (const ProbeOutcome *outcome = m_monitor.lastOutcome(m_monitor.list().at(row)))
        return rttText(*outcome);
    return {};
}

void TargetTableModel::reload()
{
    beginResetModel();
    m_shown.clear();
    m_shown.shrink_to_fit();
    m_detailed.clear();
    endResetModel();
}

ProbeOutcome TargetTableModel::shownOutcome(int row) const
{
    const RowShown &shown = m_shown[size_t(row)];
    ProbeOutcome outcome;
    outcome.ok = shown.ok;
    if (shown.rttMicroseconds >= 0)
        outcome.rtt = ProbeOutcome::Duration(shown.rttMicroseconds);
    const auto detailed = m_detailed.find(row);
    // Kept only while no OK cell set alone has said otherwise.
    if (detailed != m_detailed.end() && detailed->second.ok == shown.ok)
        return detailed->second;
    if (shown.localError)
        outcome.reason = ProbeOutcome::Reason::LocalError;
    return outcome;
}

TargetTableModel::RowShown *TargetTableModel::shownRow(int row)
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    if (m_shown.size() != size_t(rowCount()))
        m_shown.resize(size_t(rowCount()));
    return &m_shown[size_t(row)];
}

void TargetTableModel::setRowResult(int row, bool ok)
{
    if (RowShown *shown = shownRow(row)) {
        shown->ok = ok;
        shown->cells |= OkSet;
        rowChanged(row, OkColumn, m_detailed.count(row) ? DetailsColumn : OkColumn);
    }
}

void TargetTableModel::setRowOutcome(int row, const ProbeOutcome &outcome)
{
    if (RowShown *shown = shownRow(row)) {
        shown->ok = outcome.ok;
        shown->rttMicroseconds = outcome.rtt ? qint64(outcome.rtt->count()) : -1;
        shown->localError = outcome.reason == ProbeOutcome::Reason::LocalError;
        // The Details cell changes only when the old or the new outcome says
        // more than OK and RTT.
        bool detailsChanged = m_detailed.erase(row) > 0;
        if (shown->localError || outcome.reason == ProbeOutcome::Reason::Rejected || outcome.measures) {
            m_detailed[row] = outcome;
            detailsChanged = true;
        }
        shown->cells = OkSet | RttSet | (outcome.ok ? RttOfSuccess : 0);
        rowChanged(row, OkColumn, detailsChanged ? DetailsColumn : RttColumn);
    }
}

void TargetTableModel::rowChanged(int row, Column first, Column last)
{
    Q_EMIT dataChanged(index(row, first), index(row, last), {Qt::DisplayRole});
}
