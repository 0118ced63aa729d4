#include "fakes/TrackerFixture.h"

#include "app/MainWindow.h"
#include "app/SetupDialog.h"
#include "config/FileChooser.h"
#include "core/SoundPlayer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

namespace {

class RecordingSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString &wavPath) override { played << wavPath; }
    QStringList played;
};

// Always chooses the same file and remembers the titles asked for.
class FixedFileChooser final : public FileChooser
{
public:
    explicit FixedFileChooser(QStringList &titles) : m_titles(titles) {}
    std::optional<QString> openFile(const FileOpenRequest &request) override
    {
        m_titles << request.title;
        return QStringLiteral("/chosen/") + request.title.section(QLatin1Char(' '), -1);
    }

private:
    QStringList &m_titles;
};

// The main window over a started tracker; the dialog opens from it as in
// the program.
struct DialogFixture : TrackerFixture
{
    RecordingSoundPlayer sound;
    MainWindow window{*tracker};

    DialogFixture()
    {
        tracker->setSoundPlayer(&sound);
        tracker->StartTracker();
        holdAddressProbe();
        window.move(300, 200);
        window.show();
    }
    ~DialogFixture()
    {
        delete dialog();
        tracker->setSoundPlayer(nullptr);
    }

    SetupDialog *dialog() const { return window.findChild<SetupDialog *>(); }

    template<typename T = QWidget>
    T *control(const QString &name) const
    {
        SetupDialog *d = dialog();
        return d ? d->findChild<T *>(name) : nullptr;
    }
    QLineEdit *box(const QString &name) const { return control<QLineEdit>(name); }
    QCheckBox *check(const QString &name) const { return control<QCheckBox>(name); }
    QPushButton *button(const QString &name) const { return control<QPushButton>(name); }
    int currentTab() const { return control<QTabWidget>(QStringLiteral("SSTab1"))->currentIndex(); }

    void setText(const QString &name, const QString &text) const { box(name)->setText(text); }
};

} // namespace

class TestSetupDialog : public QObject
{
    Q_OBJECT
private slots:
    void setupMenuOpensItsTab_data();
    void setupMenuOpensItsTab();
    void linkIconOpensTheLinkWithItsMailbox();
    void mailIconOpensTheMailboxPage();
    void windowIsAFixedModelessDialog();
    void centredOverTheMainWindow();
    void anotherOpeningReloadsTheOpenDialog();
    void passwordsAreMasked();
    void everySetupFieldHasItsControl();
    void hostKindWritesTheScheme_data();
    void hostKindWritesTheScheme();
    void okStoresTheTabsAndUpdatesTheMainWindow();
    void cancelAndEscapeDropTheEdits();
    void prevAndNextStepThroughTheSlots();
    void tabChangeShowsPrevAndNext();
    void checkBoxRules();
    void publicAddressAndRunCommandsOnTheOptionsTab();
    void fieldChecksOnLeavingTheBox();
    void browseButtonsFillTheirBoxes();
    void notifySoundButtonPlaysTheBoxesSound();
    void systemFileDialog_data();
    void systemFileDialog();
    void closesAtExit();
};

void TestSetupDialog::setupMenuOpensItsTab_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("prevNext");
    QTest::newRow("Options") << Command::SetupOptions << 0 << false;
    QTest::newRow("Connections") << Command::SetupConnections << 1 << true;
    QTest::newRow("MailBoxes") << Command::SetupMailBoxes << 2 << true;
    QTest::newRow("Time") << Command::SetupTime << 3 << false;
    QTest::newRow("DNS names") << Command::SetupDnsNames << 4 << true;
}

void TestSetupDialog::setupMenuOpensItsTab()
{
    QFETCH(Command, command);
    QFETCH(int, tab);
    QFETCH(bool, prevNext);
    DialogFixture f;
    f.tracker->execute(command);
    QVERIFY(f.dialog());
    QVERIFY(f.dialog()->isVisible());
    QCOMPARE(f.currentTab(), tab);
    QCOMPARE(f.box(QStringLiteral("CurrentLink"))->text(), QStringLiteral("1"));
    QCOMPARE(f.button(QStringLiteral("ButtonPrev"))->isVisible(), prevNext);
    QCOMPARE(f.button(QStringLiteral("ButtonNext"))->isVisible(), prevNext);
    const QTabWidget *tabs = f.control<QTabWidget>(QStringLiteral("SSTab1"));
    QCOMPARE(tabs->count(), 5);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Options"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Connection"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("e-mail"));
    QCOMPARE(tabs->tabText(3), QStringLiteral("Time"));
    QCOMPARE(tabs->tabText(4), QStringLiteral("DNS"));
}

void TestSetupDialog::linkIconOpensTheLinkWithItsMailbox()
{
    DialogFixture f;
    f.records.links[4].RemoteHost = QStringLiteral("ftp4");
    f.records.mailboxes[4].POPServer = QStringLiteral("pop4");
    f.window.findChild<QToolButton *>(QStringLiteral("LinkBox4"))->click();
    QVERIFY(f.dialog());
    QCOMPARE(f.currentTab(), 1);
    QCOMPARE(f.box(QStringLiteral("CurrentLink"))->text(), QStringLiteral("4"));
    QCOMPARE(f.box(QStringLiteral("RemoteHost"))->text(), QStringLiteral("ftp4"));
    QCOMPARE(f.box(QStringLiteral("POPCurrentBox"))->text(), QStringLiteral("4"));
    QCOMPARE(f.box(QStringLiteral("POPServer"))->text(), QStringLiteral("pop4"));
    QVERIFY(f.box(QStringLiteral("CurrentLink"))->isReadOnly());
    QVERIFY(f.box(QStringLiteral("POPCurrentBox"))->isReadOnly());
}

void TestSetupDialog::mailIconOpensTheMailboxPage()
{
    DialogFixture f;
    f.window.findChild<QToolButton *>(QStringLiteral("MailBox2"))->click();
    QVERIFY(f.dialog());
    QCOMPARE(f.currentTab(), 2);
    QCOMPARE(f.box(QStringLiteral("POPCurrentBox"))->text(), QStringLiteral("2"));
}

void TestSetupDialog::windowIsAFixedModelessDialog()
{
    DialogFixture f;
    f.tracker->execute(Command::SetupOptions);
    SetupDialog *d = f.dialog();
    QCOMPARE(d->windowTitle(), QStringLiteral("Kestrixsetup"));
    QVERIFY(!d->isModal());
    QVERIFY(!(d->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(d->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(d->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QVERIFY(f.button(QStringLiteral("ButtonOK"))->isDefault());
    // The main window takes commands while the dialog is open.
    f.tracker->execute(Command::Tray);
    QVERIFY(f.window.isEnabled());
}

void TestSetupDialog::centredOverTheMainWindow()
{
    DialogFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.tracker->execute(Command::SetupConnections);
    SetupDialog *d = f.dialog();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    const QRect main = f.window.frameGeometry();
    QCOMPARE(d->frameGeometry().topLeft(), SetupPages::centredOver(main, d->frameGeometry().size()));
}

void TestSetupDialog::anotherOpeningReloadsTheOpenDialog()
{
    DialogFixture f;
    f.tracker->execute(Command::SetupConnections);
    SetupDialog *first = f.dialog();
    f.setText(QStringLiteral("RemoteHost"), QStringLiteral("not stored"));
    f.window.findChild<QToolButton *>(QStringLiteral("LinkBox1"))->click();
    QCOMPARE(f.dialog(), first);
    QCOMPARE(f.window.findChildren<SetupDialog *>().size(), 1);
    QCOMPARE(f.box(QStringLiteral("RemoteHost"))->text(), QStringLiteral("YourFTPserver"));
    QCOMPARE(f.records.links[1].RemoteHost, QStringLiteral("YourFTPserver"));
}

void TestSetupDialog::passwordsAreMasked()
{
    DialogFixture f;
    f.records.links[1].Password = QStringLiteral("ftp-secret");
    f.records.mailboxes[1].POPPassword = QStringLiteral("pop-secret");
    f.tracker->execute(Command::SetupConnections);
    QCOMPARE(f.box(QStringLiteral("Password"))->echoMode(), QLineEdit::Password);
    QCOMPARE(f.box(QStringLiteral("POPPassword"))->echoMode(), QLineEdit::Password);
    QCOMPARE(f.box(QStringLiteral("Password"))->text(), QStringLiteral("ftp-secret"));
    QVERIFY(!f.box(QStringLiteral("Password"))->displayText().contains(QStringLiteral("ftp")));
    QVERIFY(!f.box(QStringLiteral("POPPassword"))->displayText().contains(QStringLiteral("pop")));
    // Every character shows as an asterisk.
    QCOMPARE(f.box(QStringLiteral("Password"))->displayText(), QString(10, QLatin1Char('*')));
    QCOMPARE(f.box(QStringLiteral("POPPassword"))->displayText(), QString(10, QLatin1Char('*')));
}

void TestSetupDialog::everySetupFieldHasItsControl()
{
    // The dialog binds the settings table's fields by name: each needs one
    // control of its kind, showing what the pages loaded.
    DialogFixture f;
    f.records.settings.NTPServer = QStringLiteral("shown.example");
    f.records.settings.StartupState = 2;
    f.records.links[1].AutoFTP = true;
    f.tracker->execute(Command::SetupConnections);
    const std::vector<SetupField> bound = SetupPages::boundFields(f.dialog()->pages().fields);
    QVERIFY(!bound.empty());
    for (const SetupField &field : bound) {
        QCOMPARE(f.dialog()->findChildren<QWidget *>(field.name).size(), 1);
        if (field.check)
            QVERIFY2(f.check(field.name), qPrintable(field.name));
        else if (field.text)
            QVERIFY2(f.box(field.name), qPrintable(field.name));
        else
            QVERIFY2(f.control<QComboBox>(field.name), qPrintable(field.name));
    }
    QCOMPARE(f.box(QStringLiteral("NTPServer"))->text(), QStringLiteral("shown.example"));
    QCOMPARE(f.control<QComboBox>(QStringLiteral("StartupState"))->currentIndex(), 2);
    QVERIFY(f.check(QStringLiteral("AutoFTP"))->isChecked());
    // Back from the controls: what they show is what a step stores.
    f.box(QStringLiteral("NTPServer"))->setText(QStringLiteral("typed.example"));
    f.check(QStringLiteral("AutoFTP"))->setChecked(false);
    f.control<QComboBox>(QStringLiteral("StartupState"))->setCurrentIndex(3);
    f.button(QStringLiteral("ButtonNext"))->click();
    f.button(QStringLiteral("ButtonPrev"))->click();
    QCOMPARE(f.records.settings.NTPServer, QStringLiteral("typed.example"));
    QVERIFY(!f.records.links[1].AutoFTP);
    QCOMPARE(f.records.settings.StartupState, qint16(3));
}

void TestSetupDialog::okStoresTheTabsAndUpdatesTheMainWindow()
{
    DialogFixture f;
    f.records.links[2].Active = true;
    f.tracker->model.setPicture(linkBox(2), Picture::IconON);
    f.tracker->model.setText(Control::MailCheckInterval, QStringLiteral("4"));
    f.window.findChild<QToolButton *>(QStringLiteral("LinkBox2"))->click();
    f.check(QStringLiteral("Active"))->click(); // off
    f.setText(QStringLiteral("RemoteHost"), QStringLiteral("ftp.example.org"));
    f.setText(QStringLiteral("Password"), QStringLiteral("pw"));
    f.setText(QStringLiteral("RetryCount"), QStringLiteral("3"));
    f.check(QStringLiteral("AutoHTTP"))->click();
    f.check(QStringLiteral("POPActive"))->click();
    f.setText(QStringLiteral("POPServer"), QStringLiteral("pop.example.org"));
    f.check(QStringLiteral("NTPactive"))->click();
    f.setText(QStringLiteral("NTPServer"), QStringLiteral("time.example.org"));
    f.check(QStringLiteral("LOGMail"))->click();
    f.control<QComboBox>(QStringLiteral("StartupState"))->setCurrentIndex(3);
    f.setText(QStringLiteral("DNSName"), QStringLiteral("home.dyn.example"));
    f.setText(QStringLiteral("DNSProtocol"), QStringLiteral("rfc2136"));
    f.setText(QStringLiteral("DNSPassword"), QStringLiteral("c2VjcmV0"));
    f.setText(QStringLiteral("DNSTTL"), QStringLiteral("90"));
    QVERIFY(!f.window.findChild<QWidget *>(QStringLiteral("LastCorrection"))->isVisibleTo(&f.window));

    f.button(QStringLiteral("ButtonOK"))->click();
    QTRY_VERIFY(!f.dialog());

    const LinkProfile &link = f.records.links[2];
    QVERIFY(!link.Active);
    QCOMPARE(link.RemoteHost, QStringLiteral("ftp.example.org"));
    QCOMPARE(link.Password, QStringLiteral("pw"));
    QCOMPARE(link.RetryCount, qint16(3));
    QVERIFY(link.AutoHTTP);
    QCOMPARE(f.tracker->model.control(linkBox(2)).picture, Picture::IconDISABLED);
    QVERIFY(f.records.mailboxes[2].POPActive);
    QCOMPARE(f.records.mailboxes[2].POPServer, QStringLiteral("pop.example.org"));
    QVERIFY(f.window.findChild<QWidget *>(QStringLiteral("MailBoxCount2"))->isVisibleTo(&f.window));
    QVERIFY(f.records.settings.NTPactive);
    QCOMPARE(f.records.settings.NTPServer, QStringLiteral("time.example.org"));
    QVERIFY(f.records.settings.LOGMail);
    QCOMPARE(f.records.settings.StartupState, qint16(3));
    // The DNS tab shows the Connection tab's slot.
    const DnsNameProfile &name = f.records.dnsNames[2];
    QCOMPARE(name.Name, QStringLiteral("home.dyn.example"));
    QCOMPARE(name.Protocol, QStringLiteral("rfc2136"));
    QCOMPARE(name.Password, QStringLiteral("c2VjcmV0"));
    QCOMPARE(name.TTL, 90);
    QCOMPARE(name.Families, QStringLiteral("A,AAAA"));
    QVERIFY(f.window.findChild<QWidget *>(QStringLiteral("LastCorrection"))->isVisibleTo(&f.window));
    QVERIFY(f.tracker->model.isVisible(Control::ButtonSynchronizeTime));
    QVERIFY(f.tracker->model.control(Control::mnuSyncTime).enabled);
    // The mail countdown runs for the new mailbox.
    QVERIFY(f.scheduler.timer("TimerMailCheck").isActive());

    // Checking Active again shows the link as offline.
    f.window.findChild<QToolButton *>(QStringLiteral("LinkBox2"))->click();
    f.check(QStringLiteral("Active"))->click();
    f.button(QStringLiteral("ButtonOK"))->click();
    QCOMPARE(f.tracker->model.control(linkBox(2)).picture, Picture::IconOFF);
}

void TestSetupDialog::cancelAndEscapeDropTheEdits()
{
    DialogFixture f;
    f.tracker->execute(Command::SetupConnections);
    f.setText(QStringLiteral("Login"), QStringLiteral("dropped"));
    f.button(QStringLiteral("ButtonCancel"))->click();
    QTRY_VERIFY(!f.dialog());
    QCOMPARE(f.records.links[1].Login, QStringLiteral("YourLOGINid"));

    f.tracker->execute(Command::SetupTime);
    f.check(QStringLiteral("NTPactive"))->click();
    QTest::keyClick(f.dialog(), Qt::Key_Escape);
    QTRY_VERIFY(!f.dialog());
    QVERIFY(!f.records.settings.NTPactive);

    f.tracker->execute(Command::SetupOptions);
    f.check(QStringLiteral("AutoDisconnect"))->click();
    f.dialog()->close(); // the close box
    QTRY_VERIFY(!f.dialog());
    QVERIFY(!f.records.settings.AutoDisconnect);
}

void TestSetupDialog::prevAndNextStepThroughTheSlots()
{
    DialogFixture f;
    f.tracker->execute(Command::SetupConnections);
    QPushButton *prev = f.button(QStringLiteral("ButtonPrev"));
    QPushButton *next = f.button(QStringLiteral("ButtonNext"));
    prev->click();
    QCOMPARE(f.box(QStringLiteral("CurrentLink"))->text(), QStringLiteral("1"));

    f.setText(QStringLiteral("Login"), QStringLiteral("one"));
    next->click();
    QCOMPARE(f.box(QStringLiteral("CurrentLink"))->text(), QStringLiteral("2"));
    QCOMPARE(f.box(QStringLiteral("POPCurrentBox"))->text(), QStringLiteral("2"));
    QCOMPARE(f.box(QStringLiteral("Login"))->text(), QStringLiteral("YourLOGINid"));
    QCOMPARE(f.records.links[1].Login, QStringLiteral("one"));
    f.setText(QStringLiteral("Login"), QStringLiteral("two, dropped"));
    for (int i = 0; i < 5; ++i)
        next->click();
    QCOMPARE(f.box(QStringLiteral("CurrentLink"))->text(), QStringLiteral("5"));
    QCOMPARE(f.records.links[2].Login, QStringLiteral("two, dropped")); // Next stored it
    f.setText(QStringLiteral("Login"), QStringLiteral("five"));
    f.button(QStringLiteral("ButtonCancel"))->click();
    QCOMPARE(f.records.links[5].Login, QStringLiteral("YourLOGINid"));
}

void TestSetupDialog::tabChangeShowsPrevAndNext()
{
    DialogFixture f;
    f.tracker->execute(Command::SetupOptions);
    auto *tabs = f.control<QTabWidget>(QStringLiteral("SSTab1"));
    for (int tab : {1, 3, 2, 0}) {
        tabs->setCurrentIndex(tab);
        QCOMPARE(f.button(QStringLiteral("ButtonNext"))->isVisible(), tab == 1 || tab == 2);
        QCOMPARE(f.button(QStringLiteral("ButtonPrev"))->isVisible(), tab == 1 || tab == 2);
    }
}

void TestSetupDialog::publicAddressAndRunCommandsOnTheOptionsTab()
{
    DialogFixture f;
    f.records.settings.PublicAddressServer = QStringLiteral("198.18.5.2:3478");
    f.records.settings.OnlineCommand = QStringLiteral("/usr/local/bin/after-online");
    f.tracker->execute(Command::SetupOptions);
    auto *method = f.control<QComboBox>(QStringLiteral("PublicAddress"));
    QVERIFY(method);
    QCOMPARE(method->count(), 3);
    QCOMPARE(method->currentIndex(), 0);
    QCOMPARE(f.box(QStringLiteral("PublicAddressServer"))->text(), QStringLiteral("198.18.5.2:3478"));
    QCOMPARE(f.box(QStringLiteral("PublicAddressInterval"))->text(), QStringLiteral("10"));
    QCOMPARE(f.box(QStringLiteral("OnlineCommand"))->text(), QStringLiteral("/usr/local/bin/after-online"));
    // Off: the server and interval are of no use.
    QVERIFY(!f.box(QStringLiteral("PublicAddressServer"))->isEnabled());
    QVERIFY(!f.box(QStringLiteral("PublicAddressInterval"))->isEnabled());
    method->setCurrentIndex(1);
    QVERIFY(f.box(QStringLiteral("PublicAddressServer"))->isEnabled());
    QVERIFY(f.box(QStringLiteral("PublicAddressInterval"))->isEnabled());
    QVERIFY(f.box(QStringLiteral("PublicAddressServer"))->placeholderText().contains(QStringLiteral("3478")));
    f.setText(QStringLiteral("PublicAddressServer"), QStringLiteral("198.18.5.2 198.18.5.3:3479"));
    f.setText(QStringLiteral("PublicAddressInterval"), QStringLiteral("5"));
    f.setText(QStringLiteral("OfflineCommand"), QStringLiteral("/usr/local/bin/after-offline \"a b\""));
    f.check(QStringLiteral("DesktopNotify"))->click();
    f.button(QStringLiteral("ButtonOK"))->click();
    const TrackerSettings &s = f.records.settings;
    QCOMPARE(s.PublicAddress, PublicAddressMethod::Stun);
    QCOMPARE(s.PublicAddressServer, QStringLiteral("198.18.5.2 198.18.5.3:3479"));
    QCOMPARE(s.PublicAddressInterval, 5);
    QCOMPARE(s.OfflineCommand, QStringLiteral("/usr/local/bin/after-offline \"a b\""));
    QVERIFY(s.DesktopNotify);
}

void TestSetupDialog::checkBoxRules()
{
    DialogFixture f;
    f.tracker->execute(Command::SetupOptions);
    QCheckBox *reset = f.check(QStringLiteral("LOGReset"));
    QLineEdit *limit = f.box(QStringLiteral("LogSizeLimit"));
    QVERIFY(reset->isChecked());
    QVERIFY(!reset->isEnabled());
    QVERIFY(!limit->isEnabled());
    for (const QString &name : {QStringLiteral("LOGLink"), QStringLiteral("LOGMail"), QStringLiteral("LOGTime")}) {
        f.check(name)->click();
        QVERIFY2(reset->isEnabled(), qPrintable(name));
        QVERIFY2(limit->isEnabled(), qPrintable(name));
        f.check(name)->click();
        QVERIFY(!reset->isEnabled());
        QVERIFY(!limit->isEnabled());
    }
    // The log's limit, shown in KiB and stored from the box.
    QCOMPARE(limit->text(), QString::number(TrackerSettings::DefaultLogSizeLimit));
    f.check(QStringLiteral("LOGLink"))->click();
    f.setText(QStringLiteral("LogSizeLimit"), QStringLiteral("256"));
    f.button(QStringLiteral("ButtonOK"))->click();
    QCOMPARE(f.records.settings.LogSizeLimit, 256);
    f.tracker->execute(Command::SetupOptions);

    QCheckBox *registry = f.check(QStringLiteral("useRegistryTimeZoneInfo"));
    QVERIFY(registry->isChecked());
    QVERIFY(!f.box(QStringLiteral("UTCoffset"))->isEnabled());
    QVERIFY(!f.control<QLabel>(QStringLiteral("UTCoffsetLabel"))->isEnabled());
    registry->click();
    QVERIFY(f.box(QStringLiteral("UTCoffset"))->isEnabled());
    QVERIFY(f.control<QLabel>(QStringLiteral("UTCoffsetLabel"))->isEnabled());

    const std::pair<QString, int> actives[] = {
        {QStringLiteral("Active"), 1}, {QStringLiteral("POPActive"), 2}, {QStringLiteral("NTPactive"), 3}};
    for (const auto &[name, tab] : actives) {
        f.dialog()->findChild<QTabWidget *>()->setCurrentIndex(tab);
        QCheckBox *active = f.check(name);
        QCOMPARE(active->palette().color(QPalette::WindowText), QColor(Qt::black));
        active->click();
        QCOMPARE(active->palette().color(QPalette::WindowText), QColor(Qt::yellow));
        // The black band stands behind the caption, not across the tab.
        QCOMPARE(active->width(), active->sizeHint().width());
    }
}

void TestSetupDialog::fieldChecksOnLeavingTheBox()
{
    DialogFixture f;
    f.tracker->execute(Command::SetupConnections);
    QVERIFY(QTest::qWaitForWindowActive(f.dialog()));
    QLineEdit *retries = f.box(QStringLiteral("RetryCount"));
    retries->setFocus();
    retries->selectAll();
    QTest::keyClicks(retries, QStringLiteral("150"));
    f.box(QStringLiteral("Login"))->setFocus();
    QCOMPARE(retries->text(), QStringLiteral("99"));
    retries->setFocus();
    retries->selectAll();
    QTest::keyClicks(retries, QStringLiteral("-3"));
    f.box(QStringLiteral("Login"))->setFocus();
    QCOMPARE(retries->text(), QStringLiteral("0"));

    f.control<QTabWidget>(QStringLiteral("SSTab1"))->setCurrentIndex(3);
    f.check(QStringLiteral("useRegistryTimeZoneInfo"))->click();
    QLineEdit *offset = f.box(QStringLiteral("UTCoffset"));
    offset->setFocus();
    offset->selectAll();
    QTest::keyClicks(offset, QStringLiteral("-90 min"));
    f.box(QStringLiteral("NTPServer"))->setFocus();
    QCOMPARE(offset->text(), QStringLiteral("-90"));

    // Enter takes the default button, after the box has been checked.
    retries->setFocus();
    retries->selectAll();
    QTest::keyClicks(retries, QStringLiteral("250"));
    QTest::keyClick(retries, Qt::Key_Return);
    QTRY_VERIFY(!f.dialog());
    QCOMPARE(f.records.links[1].RetryCount, qint16(99));
    QCOMPARE(f.records.settings.UTCoffset, -90);
}

void TestSetupDialog::browseButtonsFillTheirBoxes()
{
    DialogFixture f;
    QStringList titles;
    SetupDialog *d =
        SetupDialog::OpenSetupDialog(f.tracker->setupContext(), 1, 3, &f.window, std::make_unique<FixedFileChooser>(titles));
    QCOMPARE(f.dialog(), d);
    f.button(QStringLiteral("BrowseTemplate"))->click();
    f.button(QStringLiteral("BrowseLocalFile"))->click();
    f.button(QStringLiteral("BrowseNotifySound"))->click();
    QCOMPARE(titles, (QStringList{QStringLiteral("Kestrix Select Template"), QStringLiteral("Kestrix Select Local File"),
                                  QStringLiteral("Kestrix Select Notify Sound File")}));
    QCOMPARE(f.box(QStringLiteral("Template"))->text(), QStringLiteral("/chosen/Template"));
    QCOMPARE(f.box(QStringLiteral("LocalFile"))->text(), QStringLiteral("/chosen/File"));
    QCOMPARE(f.box(QStringLiteral("POPNotifySound"))->text(), QStringLiteral("/chosen/File"));
    QCOMPARE(f.records.links[3].Template, QStringLiteral("Kestrix_.htm")); // not stored yet
    f.button(QStringLiteral("ButtonOK"))->click();
    QCOMPARE(f.records.links[3].Template, QStringLiteral("/chosen/Template"));
    QCOMPARE(f.records.mailboxes[3].POPNotifySound, QStringLiteral("/chosen/File"));
}

void TestSetupDialog::notifySoundButtonPlaysTheBoxesSound()
{
    DialogFixture f;
    f.tracker->execute(Command::SetupMailBoxes);
    f.setText(QStringLiteral("POPNotifySound"), QStringLiteral("/sounds/try.wav"));
    f.button(QStringLiteral("ButtonNotifySound"))->click();
    QCOMPARE(f.sound.played, QStringList{QStringLiteral("/sounds/try.wav")});
}

void TestSetupDialog::systemFileDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("chosen") << true;
    QTest::newRow("cancelled") << false;
}

void TestSetupDialog::systemFileDialog()
{
    QFETCH(bool, accept);
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("page.htm"));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QWidget owner;
    QtFileChooser chooser(&owner);
    QString title, selectedFilter;
    QStringList filters;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        selectedFilter = dialog->selectedNameFilter();
        if (accept)
            QMetaObject::invokeMethod(dialog, "accept");
        else
            dialog->reject();
    });
    const FileOpenRequest request{QStringLiteral("Kestrix Select Template"),
                                  QStringLiteral("All Files(*.*)|*.*|HTM files (*.htm)|*.htm"), 2, page, true};
    const std::optional<QString> chosen = chooser.openFile(request);
    QCOMPARE(title, QStringLiteral("Kestrix Select Template"));
    QCOMPARE(filters, (QStringList{QStringLiteral("All Files (*)"), QStringLiteral("HTM files (*.htm)")}));
    QCOMPARE(selectedFilter, QStringLiteral("HTM files (*.htm)"));
    if (accept)
        QCOMPARE(chosen.value_or(QString()), QFileInfo(page).absoluteFilePath());
    else
        QVERIFY(!chosen);
}

void TestSetupDialog::closesAtExit()
{
    DialogFixture f;
    f.tracker->execute(Command::SetupOptions);
    QPointer<SetupDialog> d = f.dialog();
    f.check(QStringLiteral("LOGTime"))->click();
    QVERIFY(!f.window.close());
    QVERIFY(f.exited);
    QTRY_VERIFY(!d);
    QVERIFY(!f.records.settings.LOGTime);
}

void TestSetupDialog::hostKindWritesTheScheme_data()
{
    QTest::addColumn<QString>("host");   // in the link's record
    QTest::addColumn<QString>("shown");  // the kind the combo box shows for it
    QTest::addColumn<QString>("chosen"); // the kind the user picks
    QTest::addColumn<QString>("after");  // the host field then, and the record after OK
    QTest::newRow("FTP to SFTP") << "ftp.example.test" << "FTP" << "SFTP" << "sftp://ftp.example.test";
    QTest::newRow("FTPS to FTP") << "ftpes://h:2121" << "FTPS explicit" << "FTP" << "h:2121";
    QTest::newRow("to implicit") << "h" << "FTP" << "FTPS implicit" << "ftps://h";
    QTest::newRow("SFTP to WebDAV") << "sftp://nas:2222" << "SFTP" << "WebDAV HTTPS" << "davs://nas:2222";
    QTest::newRow("dav to davs") << "dav://h/dav/" << "WebDAV HTTP" << "WebDAV HTTPS" << "davs://h/dav/";
    QTest::newRow("folder") << "" << "FTP" << "Folder" << "file://";
    QTest::newRow("folder to FTP") << "file:///srv/www" << "Folder" << "FTP" << "/srv/www";
    QTest::newRow("8-bit host kept") << QString::fromUtf8("h\u00e9te.test") << "FTP" << "WebDAV HTTP"
                                     << QString::fromUtf8("dav://h\u00e9te.test");
}

void TestSetupDialog::hostKindWritesTheScheme()
{
    QFETCH(QString, host);
    QFETCH(QString, shown);
    QFETCH(QString, chosen);
    QFETCH(QString, after);
    DialogFixture f;
    f.records.links[1].RemoteHost = host;
    f.tracker->execute(Command::SetupConnections);
    auto *kind = f.control<QComboBox>(QStringLiteral("RemoteHostKind"));
    QVERIFY(kind);
    QCOMPARE(kind->currentText(), shown);
    const int index = kind->findText(chosen);
    QVERIFY(index >= 0);
    kind->setCurrentIndex(index);
    emit kind->activated(index);
    QCOMPARE(f.box(QStringLiteral("RemoteHost"))->text(), after);
    // Typing a scheme shows its kind.
    f.setText(QStringLiteral("RemoteHost"), QStringLiteral("davs://typed/"));
    QCOMPARE(kind->currentText(), QStringLiteral("WebDAV HTTPS"));
    f.setText(QStringLiteral("RemoteHost"), after);
    QCOMPARE(kind->currentText(), chosen == QLatin1String("FTP") ? QStringLiteral("FTP") : chosen);
    f.button(QStringLiteral("ButtonOK"))->click();
    QCOMPARE(f.records.links[1].RemoteHost, after);
}

QTEST_MAIN(TestSetupDialog)
#include "tst_setupdialog.moc"
