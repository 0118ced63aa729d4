#include "RecordingMessageBox.h"

#include "engine/HttpTarget.h"

#include "engine/CItem.h"
#include "ui/CItemDlg.h"
#include "ui/SpinEdit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

Q_DECLARE_METATYPE(CItem)

namespace {

CItem target(qint32 kind, const QByteArray &address, qint32 port)
{
    CItem item;
    item.m_nKind = kind;
    item.m_strAddress = address;
    item.m_nPort = port;
    item.m_bLastOk = 1;
    return item;
}

// An editor on one target, shown, with its messages recorded.
struct Editor
{
    explicit Editor(const CItem &start)
        : item(start)
        , original(start)
    {
        dialog.show();
    }
    CItem item;
    const CItem original;
    RecordingMessageBox messages;
    CItemDlg dialog{item, nullptr, &messages};

    QLineEdit *address() { return dialog.findChild<QLineEdit *>(QStringLiteral("address")); }
    QRadioButton *icmp() { return dialog.findChild<QRadioButton *>(QStringLiteral("icmp")); }
    QRadioButton *connect() { return dialog.findChild<QRadioButton *>(QStringLiteral("connect")); }
    QComboBox *service() { return dialog.findChild<QComboBox *>(QStringLiteral("service")); }
    SpinEdit *port() { return dialog.findChild<SpinEdit *>(QStringLiteral("port")); }
    QPushButton *close() { return dialog.findChild<QPushButton *>(QStringLiteral("close")); }

    // As the user picks a name from the drop-down list.
    void pick(const QString &name)
    {
        const int index = service()->findText(name);
        service()->setCurrentIndex(index);
        Q_EMIT service()->activated(index);
    }
    bool portControlsEnabled() { return service()->isEnabled() && port()->isEnabled(); }
};

} // namespace

class TestItemDlg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opening_data();
    void opening();
    void kindButtonsEnablePortControls();
    void serviceList();
    void servicePorts_data();
    void servicePorts();
    void serviceOverNonIntegerPort();
    void nonIntegerPortRefused_data();
    void nonIntegerPortRefused();
    void closeWritesFields_data();
    void closeWritesFields();
    void escapeLeavesTarget();
    void eightBitAddressKeptOnClose_data();
    void eightBitAddressKeptOnClose();
    void portSpin();
    void httpKind_data();
    void httpKind();
    void echoSettings();
};

void TestItemDlg::opening_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<bool>("icmpChecked");
    QTest::addColumn<bool>("connectChecked");
    QTest::addColumn<bool>("portControls");
    QTest::newRow("ICMP") << qint32(CItem::kindIcmp) << true << false << false;
    QTest::newRow("Connect") << qint32(CItem::kindConnect) << false << true << true;
    // Only a hand-made file holds another kind; it is probed by a connect.
    QTest::newRow("kind 7") << qint32(7) << false << false << false;
}

void TestItemDlg::opening()
{
    QFETCH(qint32, kind);
    QFETCH(bool, icmpChecked);
    QFETCH(bool, connectChecked);
    QFETCH(bool, portControls);
    Editor e(target(kind, "host.example", 8080));
    QCOMPARE(e.dialog.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(e.address()->text(), QStringLiteral("host.example"));
    QCOMPARE(e.port()->text(), QStringLiteral("8080"));
    QCOMPARE(e.icmp()->text(), QStringLiteral("ICMP (Ping)"));
    QCOMPARE(e.connect()->text(), QStringLiteral("Connect"));
    QCOMPARE(e.icmp()->isChecked(), icmpChecked);
    QCOMPARE(e.connect()->isChecked(), connectChecked);
    QCOMPARE(e.portControlsEnabled(), portControls);
    // The list is not set from the port.
    QCOMPARE(e.service()->currentIndex(), -1);
    QCOMPARE(e.service()->currentText(), QString());
    QVERIFY(e.close()->isDefault());
    QCOMPARE(e.close()->text(), QStringLiteral("Close"));
}

void TestItemDlg::kindButtonsEnablePortControls()
{
    Editor e(target(CItem::kindIcmp, "a", 80));
    QVERIFY(!e.portControlsEnabled());
    QTest::mouseClick(e.connect(), Qt::LeftButton);
    QVERIFY(e.portControlsEnabled());
    QTest::mouseClick(e.icmp(), Qt::LeftButton);
    QVERIFY(!e.portControlsEnabled());
    QCOMPARE(e.messages.events(), QStringList());
    // Nothing reaches the target before Close.
    QCOMPARE(e.item, e.original);
}

void TestItemDlg::serviceList()
{
    Editor e(target(CItem::kindConnect, "a", 80));
    QStringList items;
    for (int i = 0; i < e.service()->count(); ++i)
        items << e.service()->itemText(i);
    QCOMPARE(items, QStringList({"HTTP", "FTP", "SMTP", "Whois", "Finger", "Telnet", "Other"}));
    QCOMPARE(CItemDlg::serviceNames(), items);
}

void TestItemDlg::servicePorts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("port");
    QTest::newRow("HTTP") << QStringLiteral("HTTP") << QStringLiteral("80");
    QTest::newRow("FTP") << QStringLiteral("FTP") << QStringLiteral("21");
    QTest::newRow("SMTP") << QStringLiteral("SMTP") << QStringLiteral("25");
    QTest::newRow("Whois") << QStringLiteral("Whois") << QStringLiteral("43");
    QTest::newRow("Finger") << QStringLiteral("Finger") << QStringLiteral("79");
    QTest::newRow("Telnet") << QStringLiteral("Telnet") << QStringLiteral("23");
    QTest::newRow("Other keeps the typed port") << QStringLiteral("Other") << QStringLiteral("4711");
}

void TestItemDlg::servicePorts()
{
    QFETCH(QString, name);
    QFETCH(QString, port);
    Editor e(target(CItem::kindConnect, "a", 80));
    e.port()->setText(QStringLiteral("4711"));
    e.pick(name);
    QCOMPARE(e.port()->text(), port);
    QCOMPARE(e.service()->currentText(), name);
    QCOMPARE(e.messages.events(), QStringList());
    e.close()->click();
    QCOMPARE(e.dialog.result(), int(QDialog::Accepted));
    QCOMPARE(e.item.m_nPort, port.toInt());
}

void TestItemDlg::serviceOverNonIntegerPort()
{
    Editor e(target(CItem::kindConnect, "a", 80));
    e.port()->setText(QStringLiteral("abc"));
    e.pick(QStringLiteral("Telnet"));
    // The service name is read before the port: the port is set although
    // the port box did not hold a number.
    QCOMPARE(e.port()->text(), QStringLiteral("23"));
    QCOMPARE(e.messages.events(),
             QStringList({"beep exclamation", "message exclamation: Please enter an integer."}));
}

void TestItemDlg::nonIntegerPortRefused_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("text") << QStringLiteral("http");
    QTest::newRow("empty") << QString();
    QTest::newRow("decimal") << QStringLiteral("80.5");
    QTest::newRow("beyond 32 bits") << QStringLiteral("99999999999");
}

void TestItemDlg::nonIntegerPortRefused()
{
    QFETCH(QString, port);
    Editor e(target(CItem::kindConnect, "a", 80));
    e.address()->setText(QStringLiteral("changed"));
    e.port()->setText(port);
    QSignalSpy finished(&e.dialog, &QDialog::finished);
    e.close()->click();
    QCOMPARE(e.messages.events(),
             QStringList({"beep exclamation", "message exclamation: Please enter an integer."}));
    QCOMPARE(finished.count(), 0);
    QVERIFY(e.dialog.isVisible());
    QCOMPARE(e.item, e.original);
    QCOMPARE(e.dialog.focusWidget(), e.port());
    // Put right, the target takes the fields.
    e.port()->setText(QStringLiteral("8080"));
    QTest::keyClick(e.port(), Qt::Key_Return);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(e.item.m_strAddress, QByteArray("changed"));
    QCOMPARE(e.item.m_nPort, 8080);
}

void TestItemDlg::eightBitAddressKeptOnClose_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("expected");
    QByteArray high;
    for (int c = 0x80; c <= 0xFF; ++c)
        high.append(char(c));
    QTest::newRow("every byte from 0x80") << high << QString() << high;
    QTest::newRow("Latin-1") << QByteArray("caf\xe9.example") << QString() << QByteArray("caf\xe9.example");
    QTest::newRow("UTF-8 beside Latin-1") << QByteArray("\xc3\xa9\xe9") << QString() << QByteArray("\xc3\xa9\xe9");
    // What is typed is written as UTF-8; the bytes already there stay.
    QTest::newRow("typed at the end") << QByteArray("caf\xe9") << QStringLiteral("\u00fc") << QByteArray("caf\xe9\xc3\xbc");
}

// Opening the editor and closing it writes the address back as it was,
// whatever its bytes.
void TestItemDlg::eightBitAddressKeptOnClose()
{
    QFETCH(QByteArray, address);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    Editor e(target(CItem::kindConnect, address, 80));
    if (!typed.isEmpty()) {
        e.address()->setFocus();
        e.address()->end(false);
        // A key that is no ASCII one, as a keyboard layout sends it.
        QTest::sendKeyEvent(QTest::Click, e.address(), Qt::Key_Udiaeresis, typed, Qt::NoModifier);
    }
    e.close()->click();
    QCOMPARE(e.item.m_strAddress, expected);
    QCOMPARE(e.messages.events(), QStringList());
}

void TestItemDlg::closeWritesFields_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("icmp");
    QTest::addColumn<QString>("port");
    QTest::addColumn<CItem>("expected");
    // The stored result flag (1) is never touched.
    QTest::newRow("empty address") << QString() << false << QStringLiteral("80")
                                   << target(CItem::kindConnect, "", 80);
    QTest::newRow("as typed, not resolved") << QStringLiteral("no such host!") << false << QStringLiteral(" 21 ")
                                            << target(CItem::kindConnect, "no such host!", 21);
    QTest::newRow("ICMP keeps its port") << QStringLiteral("192.0.2.1") << true << QStringLiteral("65616")
                                         << target(CItem::kindIcmp, "192.0.2.1", 65616);
    QTest::newRow("negative port") << QStringLiteral("h") << false << QStringLiteral("-1")
                                   << target(CItem::kindConnect, "h", -1);
}

void TestItemDlg::closeWritesFields()
{
    QFETCH(QString, address);
    QFETCH(bool, icmp);
    QFETCH(QString, port);
    QFETCH(CItem, expected);
    Editor e(target(CItem::kindConnect, "before", 80));
    e.address()->setText(address);
    e.port()->setText(port);
    (icmp ? e.icmp() : e.connect())->click();
    e.close()->click();
    QCOMPARE(e.dialog.result(), int(QDialog::Accepted));
    QCOMPARE(e.item, expected);
}

void TestItemDlg::escapeLeavesTarget()
{
    Editor e(target(CItem::kindConnect, "kept", 80));
    e.address()->setText(QStringLiteral("other"));
    e.icmp()->click();
    e.port()->setText(QStringLiteral("not a number"));
    QTest::keyClick(&e.dialog, Qt::Key_Escape);
    QCOMPARE(e.dialog.result(), int(QDialog::Rejected));
    QCOMPARE(e.item, e.original);
    QVERIFY(!e.dialog.isVisible());
}

void TestItemDlg::portSpin()
{
    Editor e(target(CItem::kindConnect, "a", 80));
    e.port()->setFocus();
    QTest::keyClick(e.port(), Qt::Key_Up);
    QCOMPARE(e.port()->text(), QStringLiteral("81"));
    e.port()->setText(QStringLiteral("x"));
    QTest::keyClick(e.port(), Qt::Key_Down);
    QCOMPARE(e.port()->text(), QStringLiteral("-1"));
}

void TestItemDlg::httpKind_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<qint32>("port");
    QTest::newRow("https") << QStringLiteral("https://example.org/health") << true << QByteArray("example.org") << 443;
    QTest::newRow("own port") << QStringLiteral("http://127.0.0.1:8080/") << true << QByteArray("127.0.0.1") << 8080;
    QTest::newRow("no URL") << QStringLiteral("example.org") << false << QByteArray() << 0;
    QTest::newRow("another scheme") << QStringLiteral("ftp://example.org/") << false << QByteArray() << 0;
}

// Choosing HTTP(S) enables its fields and disables the address and the
// port; Close makes the target an HTTP(S) check whose list object is the
// URL's connect, and refuses what is no http:// or https:// URL.
void TestItemDlg::httpKind()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, address);
    QFETCH(qint32, port);
    Editor e(target(CItem::kindIcmp, "a", 80));
    auto *http = e.dialog.findChild<QRadioButton *>(QStringLiteral("http"));
    auto *urlBox = e.dialog.findChild<QLineEdit *>(QStringLiteral("url"));
    QVERIFY(!urlBox->isEnabled());
    http->click();
    QVERIFY(urlBox->isEnabled());
    QVERIFY(!e.address()->isEnabled());
    QVERIFY(!e.portControlsEnabled());
    QVERIFY(!e.dialog.findChild<SpinEdit *>(QStringLiteral("echoCount"))->isEnabled());
    urlBox->setText(url);
    e.dialog.findChild<QLineEdit *>(QStringLiteral("keyword"))->setText(QStringLiteral("OK"));
    e.dialog.findChild<SpinEdit *>(QStringLiteral("certificateDays"))->setText(QStringLiteral("30"));
    QSignalSpy finished(&e.dialog, &QDialog::finished);
    e.close()->click();
    if (!accepted) {
        QCOMPARE(e.messages.events(), QStringList({"beep exclamation",
                                                   "message exclamation: Please enter an http:// or https:// URL."}));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(e.item, e.original);
        return;
    }
    QCOMPARE(finished.count(), 1);
    QVERIFY(e.item.isHttp());
    QCOMPARE(e.item.checks().url, url.toUtf8());
    QCOMPARE(e.item.checks().keyword, QByteArray("OK"));
    QCOMPARE(e.item.checks().certificateDays, 30);
    QCOMPARE(e.item.m_nKind, qint32(CItem::kindConnect));
    QCOMPARE(e.item.m_strAddress, address);
    QCOMPARE(e.item.m_nPort, port);

    // Opened again, the editor shows it as an HTTP(S) check; made a connect,
    // it keeps no HTTP(S) setting.
    Editor again(e.item);
    QVERIFY(again.dialog.findChild<QRadioButton *>(QStringLiteral("http"))->isChecked());
    QCOMPARE(again.dialog.findChild<QLineEdit *>(QStringLiteral("url"))->text(), url);
    again.connect()->click();
    again.close()->click();
    QVERIFY(!again.item.isHttp());
    QCOMPARE(again.item.checks(), TargetChecks());
    QCOMPARE(again.item.m_strAddress, address);
}

// An echo target's count, spacing and limits go into its checks; a number
// box that holds no number keeps the editor open.
void TestItemDlg::echoSettings()
{
    Editor e(target(CItem::kindIcmp, "10.0.0.1", 80));
    auto *count = e.dialog.findChild<SpinEdit *>(QStringLiteral("echoCount"));
    QVERIFY(count->isEnabled());
    count->setText(QStringLiteral("x"));
    e.close()->click();
    QCOMPARE(e.messages.events(), QStringList({"beep exclamation", "message exclamation: Please enter an integer."}));
    QCOMPARE(e.item, e.original);
    count->setText(QStringLiteral("4"));
    e.dialog.findChild<SpinEdit *>(QStringLiteral("maxLoss"))->setText(QStringLiteral("25"));
    e.close()->click();
    QCOMPARE(e.item.checks().echoCount, 4);
    QCOMPARE(e.item.checks().maxLossPercent, 25);
    QCOMPARE(e.item.checks().echoSpacingMs, 1000);
    QVERIFY(e.item.isIcmp());
}

QTEST_MAIN(TestItemDlg)
#include "tst_itemdlg.moc"
