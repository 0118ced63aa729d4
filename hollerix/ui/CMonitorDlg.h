#pragma once

#include "IMonitorView.h"
#include "MessageBoxUi.h"
#include "Monitor.h"
#include "ProcessCommandRunner.h"
#include "QtPeriodTimer.h"
#include "SoundEffectPlayer.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

// The monitor's window, for now reduced to the list view and the cycle
// commands.
class CMonitorDlg final : public QDialog, public IMonitorView
{
    Q_OBJECT
public:
    explicit CMonitorDlg(QWidget *parent = nullptr);
    ~CMonitorDlg() override;

    // Start-up with a list file named on the command line: load it and start
    // monitoring when the list asks for it.
    void loadFromCommandLine(const QString &path);

    const Monitor &monitor() const { return m_monitor; }

    void setRowResult(int row, bool ok) override;
    void updateControls() override;
    void showProgress() override;
    void closeProgress() override;

protected:
    void reject() override;

private:
    void FillListView();

    MessageBoxUi m_messages;
    SoundEffectPlayer m_sound;
    ProcessCommandRunner m_command;
    QtPeriodTimer m_timer;
    Monitor m_monitor;

    QTreeWidget *m_listView = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_pingNow = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
};
