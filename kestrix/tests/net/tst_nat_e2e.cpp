// Kestrix behind a NAT: the program itself (kestrix-nox) in the home
// network namespace of the nat fixture, publishing to vsftpd on the
// public side through the router's masquerade. With discovery by STUN
// (coturn) or by the check-ip page the page carries the router's public
// address; with discovery off, the home address. The online command's
// output reaches the log, with the address in it.

#include "PeerInfo.h"

#include "config/ConfigFile.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

const QByteArray Key = "NatTestKey0123456789abcdefghijklmnopqrstuv";

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray line(const QByteArray &key, const QByteArray &value)
{
    return key + '=' + value + ";\r\n";
}

} // namespace

class TestNatEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pageCarriesTheAddressOthersSee_data();
    void pageCarriesTheAddressOthersSee();

private:
    PeerInfo m_nat;
};

void TestNatEndToEnd::initTestCase()
{
    m_nat = PeerInfo::load(QStringLiteral("nat"));
    QVERIFY2(m_nat.isValid(), qPrintable(m_nat.error));
    if (m_nat.values.contains(QStringLiteral("skip")))
        QSKIP(qPrintable(m_nat.text("skip")));
    // This test runs inside the home network, behind the router.
    bool home = false;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &e : i.addressEntries())
            home = home || e.ip() == QHostAddress(m_nat.text("homeAddress"));
    }
    QVERIFY2(home, "not inside the nat fixture's home namespace");
}

void TestNatEndToEnd::pageCarriesTheAddressOthersSee_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("published");
    const QString pub = m_nat.text("publicAddress");
    QTest::newRow("STUN") << QByteArray("STUN") << pub + QStringLiteral(":%1").arg(m_nat.port("stunPort"))
                          << m_nat.text("routerAddress");
    QTest::newRow("HTTP") << QByteArray("HTTP") << QStringLiteral("http://%1:%2/").arg(pub).arg(m_nat.port("checkipPort"))
                          << m_nat.text("routerAddress");
    QTest::newRow("off") << QByteArray("Off") << QString() << m_nat.text("homeAddress");
}

void TestNatEndToEnd::pageCarriesTheAddressOthersSee()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, server);
    QFETCH(QString, published);
    const QString remote = QStringLiteral("nat-%1.htm").arg(QString::fromLatin1(method).toLower());
    const QString onServer = m_nat.text("root") + QLatin1Char('/') + remote;
    QFile::remove(onServer);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("xdg")));
    QFile::setPermissions(dir.filePath(QStringLiteral("xdg")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString hook = dir.filePath(QStringLiteral("after-online.sh"));
    {
        QFile script(hook);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"published $KESTRIX_ADDRESS, run $KESTRIX_RUN, $KESTRIX_RESULT\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    {
        QFile t(dir.filePath(QStringLiteral("template.htm")));
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("<p>Reach me at NOT.ON.LINE.NOW</p>\r\n");
    }
    const QByteArray password =
        ConfigFile::HexEncode(ConfigFile::ScrambleText(m_nat.text("password").toUtf8(), Key)).toLatin1();
    QFile ini(dir.filePath(QStringLiteral("Kestrix.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Kestrix]\r\n" + line("LOGReset", "True") + line("LOGConnection", "True") + line("AutoONline", "True")
              + line("LogonTimeout", "15") + line("Active1", "True")
              + line("RemoteHost1", QStringLiteral("%1:%2").arg(m_nat.text("publicAddress")).arg(m_nat.port("ftpPort")).toLatin1())
              + line("Login1", m_nat.text("user").toLatin1()) + line("Password1", password)
              + line("Template1", "template.htm") + line("LocalFile1", "page.htm") + line("RemoteFile1", remote.toLatin1())
              + line("IPDummy1", "NOT.ON.LINE.NOW") + line("PublicAddress", method)
              + line("PublicAddressServer", server.toLatin1()) + line("OnlineCommand", hook.toLatin1()));
    ini.close();

    QProcess kestrix;
    kestrix.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRIX_SCRAMBLE_KEY"), QString::fromLatin1(Key));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("xdg")));
    env.remove(QStringLiteral("DISPLAY"));
    kestrix.setProcessEnvironment(env);
    kestrix.setProcessChannelMode(QProcess::MergedChannels);
    kestrix.start(QStringLiteral(KESTRIX_NOX_BINARY), {});
    QVERIFY(kestrix.waitForStarted());
    const auto stopped = qScopeGuard([&kestrix] {
        if (kestrix.state() != QProcess::NotRunning) {
            kestrix.kill();
            kestrix.waitForFinished(10000);
        }
    });
    const QString log = dir.filePath(QStringLiteral("Kestrix.LOG"));
    // The automatic online run, and then its command.
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(log).contains("hook online: exit status 0"),
                              (readFile(log) + kestrix.readAll()).constData(), 30000);
    ::kill(pid_t(kestrix.processId()), SIGTERM);
    QVERIFY(kestrix.waitForFinished(10000));

    const QByteArray page = readFile(onServer);
    QCOMPARE(page, "<p>Reach me at " + published.toLatin1() + "</p>\r\n");
    const QString text = QString::fromUtf8(readFile(log));
    const QString home = m_nat.text("homeAddress");
    QVERIFY2(text.contains(QStringLiteral("TCP connected to ")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("hook online: published %1, run online, ok\r\n").arg(published)),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("IP        :") + published + QStringLiteral("\r\n")));
    if (method != "Off") {
        QVERIFY2(text.contains(QStringLiteral("public IP %1 from %2 %3 (local IP %4)")
                                   .arg(published, QString::fromLatin1(method), server, home)),
                 qPrintable(text));
        QVERIFY(!page.contains(home.toLatin1()));
    } else {
        QVERIFY(!text.contains(QStringLiteral("public IP")));
    }
    QVERIFY(text.contains(QStringLiteral("local IP changed from 127.0.0.1 to ") + published));
}

QTEST_GUILESS_MAIN(TestNatEndToEnd)
#include "tst_nat_e2e.moc"
