#pragma once

#include "config/FileChooser.h"
#include "config/SetupPages.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The system's file-open dialog.
class QtFileChooser final : public FileChooser
{
public:
    explicit QtFileChooser(QWidget *parent) : m_parent(parent) {}
    std::optional<QString> openFile(const FileOpenRequest &request) override;

private:
    QWidget *m_parent;
};

// "Kestrixsetup": the modeless tabbed dialog over the global options, one
// link and one mailbox. Its controls mirror the fields of SetupPages,
// which does everything to the records.
class SetupDialog : public QDialog
{
    Q_OBJECT
public:
    // files: what the browse buttons open; the system's dialog when null.
    SetupDialog(const SetupContext &context, QWidget *parent = nullptr, std::unique_ptr<FileChooser> files = nullptr);
    ~SetupDialog() override;

    // Opens the dialog at tab 0 (options), 1 (connections), 2 (mailboxes)
    // or 3 (time), showing the given slot. An open dialog is brought up and
    // reloaded.
    static SetupDialog *OpenSetupDialog(const SetupContext &context, int tab, int slot, QWidget *parent,
                                        std::unique_ptr<FileChooser> files = nullptr);

    // Whether this dialog edits these records.
    bool edits(const TrackerSettings &settings) const { return &m_pages.context().feature.settings == &settings; }
    SetupPages &pages() { return m_pages; }

    // Selects the tab, shows slot, loads the pages.
    void openAt(int tab, int slot);

private:
    QWidget *buildOptionsTab();
    QWidget *buildConnectionTab();
    QWidget *buildMailTab();
    QWidget *buildDnsTab();
    QWidget *buildTimeTab();
    QCheckBox *makeActiveBox(const QString &name);

    // Controls to fields and back, through the settings table's fields.
    template<typename Widget>
    Widget *control(const QString &name) const
    {
        auto *widget = findChild<Widget *>(name);
        Q_ASSERT(widget);
        return widget;
    }
    void collect();
    void showFields();
    void updateRules();
    void showPrevNext();
    void centreOverParent();

    std::unique_ptr<FileChooser> m_files;
    SetupPages m_pages;

    QTabWidget *m_tabs = nullptr;
    QPushButton *m_prev = nullptr, *m_next = nullptr, *m_ok = nullptr, *m_cancel = nullptr;

    // Options
    QComboBox *m_startupState = nullptr;
    QCheckBox *m_logLink = nullptr, *m_logMail = nullptr, *m_logTime = nullptr, *m_logReset = nullptr;
    QLineEdit *m_logSizeLimit = nullptr;
    QLabel *m_logSizeLimitLabel = nullptr;
    QCheckBox *m_dialOnDemand = nullptr, *m_autoDisconnect = nullptr;
    QComboBox *m_publicAddress = nullptr;
    QLineEdit *m_publicAddressServer = nullptr, *m_publicAddressInterval = nullptr;
    QLabel *m_publicAddressServerLabel = nullptr, *m_publicAddressIntervalLabel = nullptr;
    QLineEdit *m_onlineCommand = nullptr, *m_offlineCommand = nullptr;
    QCheckBox *m_desktopNotify = nullptr;
    // Connection
    QLineEdit *m_currentLink = nullptr;
    QCheckBox *m_active = nullptr;
    QComboBox *m_hostKind = nullptr;
    QLineEdit *m_remoteHost = nullptr, *m_login = nullptr, *m_password = nullptr, *m_template = nullptr,
              *m_localFile = nullptr, *m_remoteFile = nullptr, *m_ipDummy = nullptr, *m_dateTimeDummy = nullptr, *m_keyFile = nullptr,
              *m_httpDummy = nullptr, *m_ftpDummy = nullptr, *m_retryCount = nullptr;
    QCheckBox *m_autoHttp = nullptr, *m_autoFtp = nullptr, *m_retryImmediate = nullptr;
    // e-mail
    QLineEdit *m_popCurrentBox = nullptr;
    QLineEdit *m_dnsCurrentName = nullptr;
    QCheckBox *m_popActive = nullptr, *m_popNotify = nullptr;
    QLineEdit *m_popServer = nullptr, *m_popLogin = nullptr, *m_popPassword = nullptr, *m_popNotifySound = nullptr;
    // Time
    QCheckBox *m_ntpActive = nullptr, *m_useRegistry = nullptr, *m_syncStartup = nullptr, *m_syncOnline = nullptr;
    QLineEdit *m_ntpServer = nullptr, *m_utcOffset = nullptr;
    QLabel *m_utcOffsetLabel = nullptr;
};
