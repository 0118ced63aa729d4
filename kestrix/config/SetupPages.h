#pragma once

#include "SetupPageFields.h"

#include "core/FeatureContext.h"
#include "core/MainWindowModel.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class FileChooser;
class PasswordKeeper;
class SoundPlayer;

// What the setup pages edit and call on; the tracker hands it out.
struct SetupContext
{
    FeatureContext feature;
    SoundPlayer &sound;
    // Runs inside the event of OK, after the pages are stored: the mail
    // countdown follows the mailboxes and the interval.
    std::function<void()> stored;
    // Where a password typed here is kept when a keyring is there (none:
    // Kestrix.INI); noKeyring says once that there is none; log writes a
    // line to the event log.
    PasswordKeeper *passwords = nullptr;
    std::function<void()> noKeyring;
    std::function<void(const QString &)> log;
};

// A setup field bound to its control, found by the control's object name:
// a check box (check), a text box (text) or a list (index), pointing into
// the page fields.
struct SetupField
{
    QString name;
    bool *check = nullptr;
    QString *text = nullptr;
    int *index = nullptr;
};

// The setup dialog without its widgets: loads one link, one mailbox and the
// global options into the page fields, stores them back into the records
// and the main window's controls, and steps through the slots. The dialog
// mirrors fields; every change of the records runs as an event of the
// tracker, so the waits see it.
class SetupPages
{
public:
    enum Tab { OptionsTab = 0, ConnectionTab = 1, MailTab = 2, TimeTab = 3, DnsTab = 4 };

    SetupPages(const SetupContext &context, FileChooser &files);

    const SetupContext &context() const { return m_context; }

    SetupPageFields fields;
    int tab() const { return m_tab; }
    void setTab(int tab) { m_tab = tab; }
    int slot() const { return fields.CurrentLink; }

    // Selects tab and slot and loads the pages from the records. Unstored
    // edits of an earlier opening are dropped.
    void open(int tab, int slot);
    void LoadConfig();
    void StoreConfig();

    // Store, then move one slot down or up and load; nothing at the ends.
    void prev();
    void next();
    // Store; the dialog closes; the mail countdown is re-armed.
    void ok();

    // The sound named on the e-mail page, played without waiting.
    void playNotifySound();

    // The three browse buttons: a chosen file's full path replaces the
    // field; cancelling leaves it.
    void browseTemplate();
    void browseLocalFile();
    void browseNotifySound();

    // Rules the controls follow.
    // "Reset LOG file at startup" and the log's size limit are offered while
    // some log is kept; the UTC offset box while the system's time zone is not used.
    static bool resetLogEnabled(const SetupPageFields &f) { return f.settings.anyLogGate(); }
    static bool utcOffsetEnabled(const SetupPageFields &f) { return !f.settings.useRegistryTimeZoneInfo; }
    static bool prevNextShown(int tab) { return tab == ConnectionTab || tab == MailTab || tab == DnsTab; }
    // The public address's server and interval matter while it is asked for.
    static bool publicAddressEnabled(const SetupPageFields &f) { return f.PublicAddress != 0; }
    // What the server box shows while it is empty: the servers then asked.
    static QString publicAddressHint(int method);
    static Colour activeCaptionColour(bool checked) { return checked ? 0x0000FFFF : 0x00000000; }

    // Field checks when the box loses the focus.
    static QString checkedUtcOffset(const QString &text);
    static QString checkedRetryCount(const QString &text);

    // Top left of a dialog of dialogSize centred over the main window,
    // never left of or above the screen's origin.
    static QPoint centredOver(const QRect &mainWindow, const QSize &dialogSize);

    // Every setting the pages show, from the settings table, bound into
    // fields; the dialog's controls carry these names.
    static std::vector<SetupField> boundFields(SetupPageFields &fields);

private:
    // A password typed for a slot goes to the keyring when there is one.
    void keepPassword(bool mailbox, int slot, const QString &password);
    void load();
    void store();
    void step(int delta);

    SetupContext m_context;
    FileChooser &m_files;
    int m_tab = OptionsTab;
};
