#pragma once

#include "engine/IMonitorView.h"
#include "engine/ListFile.h"
#include "engine/Monitor.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class CItem;
class CProgressDlg;
class ICommandRunner;
class IFileDialogs;
class IHelpViewer;
class ListDocument;
class IMessageBox;
class IPeriodTimer;
class ISavePrompt;
class ITargetProbe;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeView;
class SoundPlayer;
class SpinEdit;
class TargetTableModel;

// The monitor's main window: the target list, the alert, period and logging
// settings, and every command. It shows the list document (the list, the
// window's copy of each setting, whether it changed) and forwards the
// user's edits to it; the check cycles, the timer and the alerts are the
// Monitor's.
class CMonitorDlg final : public QDialog, public IMonitorView
{
    Q_OBJECT
public:
    // What the window talks to. Anything left empty is the program's own:
    // message boxes, the period timer on QTimer, the shared sound player,
    // detached processes, the socket probes, the standard file dialogs, the
    // help viewer and the question whether to save before closing.
    struct Services
    {
        IMessageBox *messages = nullptr;
        IPeriodTimer *periodTimer = nullptr;
        SoundPlayer *sound = nullptr;
        ICommandRunner *command = nullptr;
        std::shared_ptr<ITargetProbe> probe;
        IFileDialogs *fileDialogs = nullptr;
        IHelpViewer *help = nullptr;
        // A new step timer for each progress window.
        std::function<std::unique_ptr<IPeriodTimer>()> progressTimer;
        ISavePrompt *savePrompt = nullptr;
    };

    explicit CMonitorDlg(QWidget *parent = nullptr);
    explicit CMonitorDlg(Services services, QWidget *parent = nullptr);
    ~CMonitorDlg() override;

    // The last step of opening: the list file named on the command line is
    // loaded, and monitoring starts when that list asks for it.
    void loadFromCommandLine(const QString &path);

    // Loads the list file at path and shows its settings and targets. False
    // when the file was corrupt: the load is abandoned as a whole then.
    // Asks nothing (Load List asks first whether to save a changed list).
    bool LoadList(const QString &path);
    // False when the user cancelled the file dialog or the save failed.
    bool SaveList();
    // Shows the current list again, in list order.
    void FillListView();
    // The enabled states, which follow Monitor::isRunning().
    void UpdateControls();

    // The list or its settings differ from what was last loaded or saved
    // (a new window: from a new list). Closing asks whether to save then.
    bool isListChanged() const;

    // SIGTERM: monitoring stops, no alert still to come is raised, and the
    // window closes at once, asking nothing and saving nothing.
    void terminate();

    ListDocument &document() { return *m_document; }
    Monitor &monitor() { return *m_monitor; }
    const Monitor &monitor() const { return *m_monitor; }
    CProgressDlg *progressWindow() const { return m_progress.get(); }

    // IMonitorView
    void setRowResult(int row, bool ok) override;
    // The result and, in the RTT column, the round-trip time.
    void setRowOutcome(int row, const ProbeOutcome &outcome) override;
    void updateControls() override { UpdateControls(); }
    void showProgress() override;
    void closeProgress() override;

    static QString aboutMenuText();

public Q_SLOTS:
    // Enter outside a push button and a selected row: validate every field
    // and close, without stopping first (the timer goes with the window).
    void accept() override;
    // Close, Escape and the close box: stop monitoring, then close.
    // Both ask first whether to save a changed list, and stay open when the
    // user cancels or the save does not happen.
    void reject() override;
    // The window closes only with an unchanged (or saved) list, one the user
    // chose to discard, or at SIGTERM.
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct OwnServices;

    void createControls();
    void layOutControls();
    void connectCommands();

    // Data exchange. Reading goes through the controls in their order and
    // stops at the first that does not validate (only the period can fail);
    // it gets the message and the focus.
    bool readFields();
    void showFields();
    // Shows what a load left: false for a format error, which abandons it.
    bool showLoaded(ListFile::LoadResult result);
    // What the period and command boxes hold is taken into the list when the
    // focus leaves them; a close takes it too. hasUntakenText() tells whether
    // a box holds text not read yet; takeTypedFields() reads all fields and
    // copies the two, false (with the message shown) when the period is
    // refused.
    bool hasUntakenText() const;
    bool takeTypedFields();
    // Whether the list may go (the window close, another list come): true
    // for an unchanged list; otherwise the user's answer to the question
    // whether to save, true for Save only when the save was done.
    enum class SetAside {
        Closing,
        Loading,
    };
    bool maySetListAside(SetAside why);

    CItem *selectedTarget() const;

    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnLoadList();
    void OnHelp();
    void OnAbout();
    void OnPopupAlert();
    void OnStartAutomatically();
    void OnLogMode();
    void OnPeriodChanged();
    void OnCommandChanged();
    void OnSoundBrowse();
    void OnSoundClear();
    void OnLogBrowse();
    void OnLogClear();
    void OnAlertAfter(int failures);
    void OnNotifyRecovery();
    void OnClearAfter(int answers);
    void OnProbesInFlight(int count);
    void OnLogRtt();

    std::unique_ptr<OwnServices> m_own;
    IMessageBox *m_messages = nullptr;
    IFileDialogs *m_fileDialogs = nullptr;
    IHelpViewer *m_help = nullptr;
    std::function<std::unique_ptr<IPeriodTimer>()> m_progressTimer;
    ISavePrompt *m_savePrompt = nullptr;
    // Before the monitor, which checks its list.
    std::unique_ptr<ListDocument> m_document;
    std::unique_ptr<Monitor> m_monitor;
    std::unique_ptr<CProgressDlg> m_progress;
    bool m_refusing = false;
    bool m_asking = false;
    bool m_terminating = false;
    // The user chose to close without saving the changed list.
    bool m_discarded = false;

    TargetTableModel *m_targets = nullptr;
    QTreeView *m_listView = nullptr;
    QCheckBox *m_popupAlert = nullptr;
    QLineEdit *m_soundPath = nullptr;
    QPushButton *m_soundBrowse = nullptr;
    QPushButton *m_soundClear = nullptr;
    QLineEdit *m_command = nullptr;
    SpinEdit *m_period = nullptr;
    QCheckBox *m_startAutomatically = nullptr;
    QButtonGroup *m_logModes = nullptr;
    QRadioButton *m_logNever = nullptr;
    QRadioButton *m_logOnFailure = nullptr;
    QRadioButton *m_logAlways = nullptr;
    QLineEdit *m_logPath = nullptr;
    QPushButton *m_logBrowse = nullptr;
    QPushButton *m_logClear = nullptr;
    QSpinBox *m_alertAfter = nullptr;
    QCheckBox *m_notifyRecovery = nullptr;
    QSpinBox *m_clearAfter = nullptr;
    QSpinBox *m_probesInFlight = nullptr;
    QCheckBox *m_logRtt = nullptr;

    QPushButton *m_edit = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_pingNow = nullptr;
    QPushButton *m_saveList = nullptr;
    QPushButton *m_loadList = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_helpButton = nullptr;
    QPushButton *m_about = nullptr;
    QPushButton *m_close = nullptr;
};
