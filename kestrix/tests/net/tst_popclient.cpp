// The POP3 client against dovecot (plain, upgraded by STLS, and implicit
// TLS) and against a scripted server.

#include "NoticeRecorder.h"
#include "PeerInfo.h"
#include "QtPopClient.h"
#include "ScriptedServer.h"

#include <QTcpServer>
#include "common/ByteText.h"

#include <QtTest>

using Rule = ScriptedServer::Rule;

// Each test drives a QtPopClient through the event loop and judges it by two things: the notices a
// NoticeRecorder collects, and what the server at the other end received. The usual path is
// connectToHost, the wait for "protocol 1", authenticate, the wait for "messageCount", then quit.
// Calls that are refused return a CallResult at once, while failures of the network or the server
// come later as "error" notices. The tests against dovecot load its address, certificates and
// password through PeerInfo; the others script the server's replies, one Rule for each command.
class TestPopClient : public QObject
{
    Q_OBJECT
private slots:
    // dovecot
    void readsMessageCount_data();
    // QtTest pairs a slot with its table by name: readsMessageCount runs once for each row that
    // readsMessageCount_data adds. A renamed test has to take its _data slot along.
    void readsMessageCount();
    void wrongPasswordIsErrorNotice();
    void untrustedCertificateIsErrorNotice();
    void refusedPortIsErrorNotice();
    void stlsCertificateIsChecked();

    // scripted server
    void transcriptOfLogonAndCount();
    void errGreetingEndsConnection();
    void badRepliesEndConnection_data();
    void badRepliesEndConnection();
    void passwordNeverInReplyText();
    void unsafeFieldsRefusedAtOnce_data();
    void unsafeFieldsRefusedAtOnce();
    void serverThatNeverAnswers();
    void quitWithoutAnswerStillCloses();
    void invalidHostFailsAtOnce_data();
    void invalidHostFailsAtOnce();
    void stlsRefusedEndsTheConnection();
    void stlsAnsweredInPlaintextFails();
    void newestSenderReadOnlyWhenAskedAndCountRose_data();
    void newestSenderReadOnlyWhenAskedAndCountRose();

private:
    // These two are not slots, so QtTest does not run them as tests of their own.
    void waitForAuthorization(QtPopClient &pop, NoticeRecorder &notices, const QString &host);
    void quitAndWait(QtPopClient &pop, const NoticeRecorder &notices);
};

// Connects and returns once the server's greeting has been taken and a logon is allowed. The
// checks in here end only this helper when they fail, not the test that called it.
void TestPopClient::waitForAuthorization(QtPopClient &pop, NoticeRecorder &notices, const QString &host)
{
    {
        // The guard's block ends before the wait below, so it spans the call alone and none of the
        // event processing that follows.
        NoticeRecorder::CallGuard guard(notices);
        const CallResult result = pop.connectToHost(host);
        QVERIFY2(result, qPrintable(result.description));
    }
    // An error ends the wait too, so a failed connection is reported with its own text right away
    // instead of after the full ten seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(notices.contains(QStringLiteral("protocol 1")) || !notices.errors().isEmpty(),
                              qPrintable(notices.notices.join(QLatin1String(" | "))), 10000);
    QVERIFY2(notices.errors().isEmpty(), qPrintable(notices.errors().join(QLatin1String(" | "))));
    QCOMPARE(pop.protocolState(), ProtocolState::Authorization);
    QCOMPARE(pop.connectionState(), ConnectionState::Connected);
}

// Logs off and waits until the client is idle and its last notice has arrived. Tests that look at
// the order or the end of the notices rely on that second wait.
void TestPopClient::quitAndWait(QtPopClient &pop, const NoticeRecorder &notices)
{
    pop.quit();
    QTRY_VERIFY_WITH_TIMEOUT(pop.isIdle(), 10000);
    // The values change at once, the notices follow on later passes: wait
    // for the last one, "protocol 0" (or "state 6" when never past Base).
    QTRY_VERIFY(!notices.notices.isEmpty()
                && (notices.notices.last() == QLatin1String("protocol 0") || notices.notices.last() == QLatin1String("state 6")));
    QVERIFY(!pop.isBusy());
}

// The three schemes crossed with a mailbox of three messages and an empty one. The empty mailbox
// matters because a count of 0 must still be announced, not taken for "nothing to report".
void TestPopClient::readsMessageCount_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("count");
    QTest::newRow("plain, 3 messages") << QString() << QStringLiteral("tester") << 3;
    QTest::newRow("plain, empty mailbox") << QString() << QStringLiteral("empty") << 0;
    QTest::newRow("TLS, 3 messages") << QStringLiteral("pop3s://") << QStringLiteral("tester") << 3;
    QTest::newRow("TLS, empty mailbox") << QStringLiteral("pop3s://") << QStringLiteral("empty") << 0;
    QTest::newRow("STLS, 3 messages") << QStringLiteral("pop3es://") << QStringLiteral("tester") << 3;
    QTest::newRow("STLS, empty mailbox") << QStringLiteral("pop3es://") << QStringLiteral("empty") << 0;
}

// A whole session against dovecot: connect, log on, read the count, log off. The certificates are
// added before the connect, since the handshake of the TLS and STLS rows depends on them.
void TestPopClient::readsMessageCount()
{
    QFETCH(QString, scheme);
    QFETCH(QString, user);
    QFETCH(int, count);
    const PeerInfo info = PeerInfo::load(QStringLiteral("dovecot"));
    QVERIFY2(info.isValid(), qPrintable(info.error));

    QtPopClient pop;
    pop.addCaCertificates(info.certificates());
    NoticeRecorder notices(&pop);
    // STLS upgrades a connection to the plain port.
    waitForAuthorization(pop, notices, scheme + info.hostPort(scheme == QLatin1String("pop3s://") ? "tlsPort" : "port"));
    // A failed check in waitForAuthorization returns only from there, so the failure has to be
    // asked for here. Without this the test would go on to log on over a connection that never
    // came up.
    if (QTest::currentTestFailed())
        return;
    {
        NoticeRecorder::CallGuard guard(notices);
        QVERIFY(pop.authenticate(user, info.text("password")));
    }
    // authenticate has only started the exchange: the client stays busy until the count is in, and
    // the check after the wait expects it to be free again.
    QVERIFY(pop.isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(notices.contains(QStringLiteral("messageCount")) || !notices.errors().isEmpty(), 10000);
    QVERIFY2(notices.errors().isEmpty(), qPrintable(notices.errors().join(QLatin1String(" | "))));
    QCOMPARE(pop.messageCount(), count);
    // Comparing the whole filtered list also proves that the count was announced exactly once.
    QCOMPARE(notices.matching(QStringLiteral("messageCount")), QStringList(QStringLiteral("messageCount %1").arg(count)));
    QCOMPARE(pop.protocolState(), ProtocolState::Transaction);
    QVERIFY(!pop.isBusy());
    // STAT answers with the count, a blank and the size. The blank in the pattern keeps a count of
    // 3 from matching a reply that begins with "+OK 30".
    QVERIFY(pop.lastReply().startsWith(QStringLiteral("+OK %1 ").arg(count)));
    quitAndWait(pop, notices);

    // Base is left for Authorization (1), then Transaction (2), and the logoff leads back to 0,
    // with no step repeated or left out.
    QCOMPARE(notices.matching(QStringLiteral("protocol")),
             QStringList({QStringLiteral("protocol 1"), QStringLiteral("protocol 2"), QStringLiteral("protocol 0")}));
    QCOMPARE(notices.notices.last(), QStringLiteral("protocol 0"));
    QVERIFY(notices.matching(QStringLiteral("state")).contains(QStringLiteral("state 4")));
    QCOMPARE(notices.matching(QStringLiteral("state")).last(), QStringLiteral("state 6"));
    // No notice may arrive from inside a call: a listener that reacts by calling the client again
    // would otherwise find it halfway through a change.
    QVERIFY(notices.synchronous().isEmpty());
    // The notices are joined into one text, so the password is looked for in each of them,
    // whatever its kind.
    QVERIFY(!notices.notices.join(QLatin1Char('\n')).contains(info.text("password")));
}

// A refused password is an error notice, but not the end of the connection: the client falls back
// to Authorization, is no longer busy and can still log off in the ordinary way.
void TestPopClient::wrongPasswordIsErrorNotice()
{
    const PeerInfo info = PeerInfo::load(QStringLiteral("dovecot"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    waitForAuthorization(pop, notices, info.hostPort());
    QVERIFY(pop.authenticate(QStringLiteral("tester"), QStringLiteral("wrong-password")));
    QTRY_VERIFY_WITH_TIMEOUT(!notices.errors().isEmpty(), 10000);
    const QString error = notices.errors().first();
    QVERIFY2(error.startsWith(QStringLiteral("error %1 -ERR").arg(ComponentError::ServerRefused)), qPrintable(error));
    // Splitting at blanks and taking everything from field 2 on drops "error" and the code. From
    // "error N -ERR text" this leaves "-ERR text", which has to be the server's reply as the
    // client keeps it.
    QCOMPARE(error.section(QLatin1Char(' '), 2), pop.lastReply());
    QVERIFY(!notices.contains(QStringLiteral("messageCount")));
    QCOMPARE(pop.protocolState(), ProtocolState::Authorization);
    QVERIFY(!pop.isBusy());
    quitAndWait(pop, notices);
}

// The same TLS port as in readsMessageCount, but without addCaCertificates, so the handshake has
// no reason to accept dovecot's certificate.
void TestPopClient::untrustedCertificateIsErrorNotice()
{
    const PeerInfo info = PeerInfo::load(QStringLiteral("dovecot"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    QVERIFY(pop.connectToHost(QStringLiteral("pop3s://") + info.hostPort("tlsPort")));
    QTRY_VERIFY_WITH_TIMEOUT(!notices.errors().isEmpty(), 10000);
    const QString error = notices.errors().first();
    QVERIFY2(error.startsWith(QStringLiteral("error %1 TLS: ").arg(ComponentError::Tls)), qPrintable(error));
    QTRY_VERIFY(pop.isIdle());
    // The protocol never left Base, so no user name or password could have been sent.
    QVERIFY(!notices.contains(QStringLiteral("protocol 1")));
}

// A port with no listener leads to the ConnectionRefused code, through a notice and not through
// the result of connectToHost, which still succeeds.
void TestPopClient::refusedPortIsErrorNotice()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the probe again leaves a number that nobody
    // listens on.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    QVERIFY(pop.connectToHost(QStringLiteral("127.0.0.1:%1").arg(port)));
    QTRY_VERIFY(!notices.errors().isEmpty());
    // Field 1 alone is the error code. The text behind it comes from elsewhere and is left out of
    // the comparison.
    QCOMPARE(notices.errors().first().section(QLatin1Char(' '), 1, 1).toInt(), ComponentError::ConnectionRefused);
    QTRY_VERIFY(pop.isIdle());
    QVERIFY(notices.synchronous().isEmpty());
}

void TestPopClient::stlsCertificateIsChecked()
{
    // dovecot's certificate is its own: without it trusted the upgrade
    // fails, and nothing goes on in the clear.
    const PeerInfo info = PeerInfo::load(QStringLiteral("dovecot"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    // STLS starts on the plain port, so the connection itself succeeds and the failure can only
    // come from the upgrade.
    QVERIFY(pop.connectToHost(QStringLiteral("pop3es://") + info.hostPort()));
    QTRY_VERIFY_WITH_TIMEOUT(!notices.errors().isEmpty(), 10000);
    const QString error = notices.errors().first();
    QVERIFY2(error.startsWith(QStringLiteral("error %1 TLS: ").arg(ComponentError::Tls)), qPrintable(error));
    QTRY_VERIFY(pop.isIdle());
    QVERIFY(!notices.contains(QStringLiteral("protocol 1")));
}

// Checks the exact commands of a logon, their order and their bytes. The four rules answer USER,
// PASS, STAT and QUIT in turn.
void TestPopClient::transcriptOfLogonAndCount()
{
    ScriptedServer server("+OK POP3 ready <1.2@host>\r\n",
                          {Rule{"+OK user\r\n"}, Rule{"+OK pass\r\n"}, Rule{"+OK 5 1200\r\n"}, Rule{"+OK bye\r\n"}});
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    waitForAuthorization(pop, notices, server.hostPort());
    // Both fields hold a blank. POP3 has no quoting, so they have to go out as they are, as the
    // rest of the line.
    QVERIFY(pop.authenticate(QStringLiteral("mail user"), QStringLiteral("secret word")));
    QTRY_VERIFY(notices.contains(QStringLiteral("messageCount")));
    // From "+OK 5 1200" the first number is the count; 1200 is the size of the mailbox and must
    // not be mistaken for it.
    QCOMPARE(pop.messageCount(), 5);
    QCOMPARE(pop.lastReply(), QStringLiteral("+OK 5 1200"));
    quitAndWait(pop, notices);
    QCOMPARE(server.transcript, QStringList({QStringLiteral("USER mail user"), QStringLiteral("PASS secret word"),
                                             QStringLiteral("STAT"), QStringLiteral("QUIT")}));

    // A login and a password holding Latin-1 bytes, as Kestrix.INI keeps
    // them, go out as those bytes.
    ScriptedServer eightBit("+OK POP3 ready\r\n", {Rule{"+OK user\r\n"}, Rule{"+OK pass\r\n"},
                                                   Rule{"+OK 0 0\r\n"}, Rule{"+OK bye\r\n"}});
    QtPopClient other;
    NoticeRecorder otherNotices(&other);
    waitForAuthorization(other, otherNotices, eightBit.hostPort());
    // A hex escape in a string literal runs on for as long as hex digits follow. Here a "t", an
    // "r" or the closing quote ends it; a letter from a to f in that place would become part of
    // the escape.
    QVERIFY(other.authenticate(ByteText::decode("Ren\xE9"), ByteText::decode("m\xF6t\xF6rhead")));
    QTRY_VERIFY(otherNotices.contains(QStringLiteral("messageCount")));
    quitAndWait(other, otherNotices);
    // The raw transcript is compared because decoded text could hide a change of encoding: as
    // UTF-8 the \xE9 would have gone out as the two bytes C3 A9. Only the first two commands carry
    // the fields.
    QCOMPARE(eightBit.rawTranscript.mid(0, 2), (QList<QByteArray>{"USER Ren\xE9", "PASS m\xF6t\xF6rhead"}));
    QCOMPARE(notices.matching(QStringLiteral("protocol")).join(QLatin1Char(',')),
             QStringLiteral("protocol 1,protocol 2,protocol 0"));
    // The count comes while logged on, before the logoff.
    QVERIFY(notices.notices.indexOf(QStringLiteral("messageCount 5")) < notices.notices.indexOf(QStringLiteral("protocol 0")));
    QVERIFY(notices.synchronous().isEmpty());
}

// A greeting of -ERR means that the server wants no session. The client reports the server's own
// words as ServerRefused and closes, without ever allowing a logon.
void TestPopClient::errGreetingEndsConnection()
{
    ScriptedServer server("-ERR go away\r\n", {});
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    QVERIFY(pop.connectToHost(server.hostPort()));
    QTRY_VERIFY(!notices.errors().isEmpty());
    QCOMPARE(notices.errors().first(), QStringLiteral("error %1 -ERR go away").arg(ComponentError::ServerRefused));
    QTRY_VERIFY(pop.isIdle());
    QVERIFY(!notices.contains(QStringLiteral("protocol 1")));
}

// A row with a STAT reply fails after the logon; a row without one has to fail on what the server
// sends unasked. The error column is the text behind the code, word for word.
void TestPopClient::badRepliesEndConnection_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("statReply");
    QTest::addColumn<QString>("error");
    // The line is 65540 bytes long without its line end: 4 for "+OK " and 65536 for the filling.
    QTest::newRow("overlong greeting") << QByteArray("+OK " + QByteArray(64 * 1024, 'x') + "\r\n") << QByteArray()
                                       << QStringLiteral("Server sent an overlong reply line");
    QTest::newRow("not a status") << QByteArray("* OK IMAP4rev1\r\n") << QByteArray()
                                  << QStringLiteral("Server sent a malformed reply: * OK IMAP4rev1");
    QTest::newRow("malformed STAT") << QByteArray("+OK\r\n") << QByteArray("+OK many\r\n")
                                    << QStringLiteral("Malformed STAT reply: +OK many");
    // A count is digits alone, then a blank or the end.
    QTest::newRow("STAT count with a NUL") << QByteArray("+OK\r\n") << QByteArray("+OK 5\0 9 100\r\n", 14)
                                           << QStringLiteral("Malformed STAT reply: +OK 5? 9 100");
    // Qt's own number parsing takes "+5" as 5, so a conversion alone would let this reply through.
    QTest::newRow("STAT count with a sign") << QByteArray("+OK\r\n") << QByteArray("+OK +5 100\r\n")
                                            << QStringLiteral("Malformed STAT reply: +OK +5 100");
    // The error names STAT: the line still counts as a positive status, and it is the missing
    // blank before the number that makes it malformed.
    QTest::newRow("STAT count run into +OK") << QByteArray("+OK\r\n") << QByteArray("+OK5 100\r\n")
                                             << QStringLiteral("Malformed STAT reply: +OK5 100");
    // One more than 2147483647, the largest 32-bit int.
    QTest::newRow("STAT count too big") << QByteArray("+OK\r\n") << QByteArray("+OK 2147483648 1\r\n")
                                        << QStringLiteral("Malformed STAT reply: +OK 2147483648 1");
    // Each line is short and well formed, so only the total can give the flood away. The loop
    // stops at 262147 bytes, just past 256 KiB.
    QByteArray flood = "+OK hello\r\n";
    while (flood.size() < 256 * 1024)
        flood += "+OK and more\r\n";
    QTest::newRow("flood") << flood << QByteArray() << QStringLiteral("Server sent too much without being asked");
}

// Whatever the server did wrong, the outcome is the same: one ProtocolViolation with the offending
// text, and then the end of the connection.
void TestPopClient::badRepliesEndConnection()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, statReply);
    QFETCH(QString, error);
    ScriptedServer server(greeting, {Rule{"+OK\r\n"}, Rule{"+OK\r\n"}, Rule{statReply}});
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    QVERIFY(pop.connectToHost(server.hostPort()));
    // Without a STAT reply the connection is to break on the greeting or on what follows it, so
    // there may be no Authorization to wait for.
    if (!statReply.isEmpty()) {
        QTRY_COMPARE(pop.protocolState(), ProtocolState::Authorization);
        QVERIFY(pop.authenticate(QStringLiteral("u"), QStringLiteral("secret")));
    }
    QTRY_VERIFY(!notices.errors().isEmpty());
    QCOMPARE(notices.errors().first(), QStringLiteral("error %1 %2").arg(ComponentError::ProtocolViolation).arg(error));
    QTRY_VERIFY(pop.isIdle());
    // isIdle can turn true before the last notices are delivered. The comparison of positions
    // below needs "state 6" to be in the list, as indexOf gives -1 for a missing entry.
    QTRY_VERIFY(notices.contains(QStringLiteral("state 6")));
    // The error comes first, then the connection ends.
    QVERIFY(notices.notices.indexOf(notices.errors().first()) < notices.notices.indexOf(QStringLiteral("state 6")));
}

// A server may quote the password in its refusal. Neither lastReply nor any notice may pass it on.
void TestPopClient::passwordNeverInReplyText()
{
    const QString password = QStringLiteral("Hidden#42");
    ScriptedServer server("+OK ready\r\n",
                          {Rule{"+OK\r\n"}, Rule{"-ERR [AUTH] Hidden#42 is not the password\r\n"}, Rule{"+OK bye\r\n"}});
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    waitForAuthorization(pop, notices, server.hostPort());
    QVERIFY(pop.authenticate(QStringLiteral("u"), password));
    QTRY_VERIFY(!notices.errors().isEmpty());
    // The mask is eight characters wide although the password has nine, so its length does not
    // show either.
    QCOMPARE(pop.lastReply(), QStringLiteral("-ERR [AUTH] ******** is not the password"));
    QVERIFY(!notices.notices.join(QLatin1Char('\n')).contains(password));
    quitAndWait(pop, notices);
}

// Characters that would end a command line early or cut it short. Sent as it is, "u\r\nDELE 1"
// would become two commands, the second of which deletes a message.
void TestPopClient::unsafeFieldsRefusedAtOnce_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("CR LF in user") << QStringLiteral("u\r\nDELE 1") << QStringLiteral("p");
    QTest::newRow("LF in password") << QStringLiteral("u") << QStringLiteral("p\nDELE 1");
    // The + binds tighter than <<, so the NUL is appended to the password and does not become a
    // column of its own.
    QTest::newRow("NUL in password") << QStringLiteral("u") << QStringLiteral("p") + QChar(0);
}

// The fields are checked before anything is sent: authenticate itself returns InvalidArgument, and
// the client stays free for another call.
void TestPopClient::unsafeFieldsRefusedAtOnce()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    ScriptedServer server("+OK ready\r\n", {Rule{"+OK bye\r\n"}});
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    waitForAuthorization(pop, notices, server.hostPort());
    const CallResult result = pop.authenticate(user, password);
    QVERIFY(!result);
    QCOMPARE(result.code, ComponentError::InvalidArgument);
    QVERIFY(!pop.isBusy());
    quitAndWait(pop, notices);
    // QUIT is the only line the server got, so not even a USER with the harmless one of the two
    // fields went out.
    QCOMPARE(server.transcript, QStringList(QStringLiteral("QUIT")));
}

// The connection is up, but the greeting never comes. That leaves the client Connected yet still
// in Base, where a logon is refused with WrongState.
void TestPopClient::serverThatNeverAnswers()
{
    ScriptedServer server(QByteArray(), {});
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    QVERIFY(pop.connectToHost(server.hostPort()));
    QTRY_COMPARE(pop.connectionState(), ConnectionState::Connected);
    QTest::qWait(300);
    QCOMPARE(pop.protocolState(), ProtocolState::Base);
    // The list filtered for "state" equals the whole list, so there was no protocol step, no count
    // and no error.
    QCOMPARE(notices.matching(QStringLiteral("state")), notices.notices);
    QCOMPARE(pop.authenticate(QStringLiteral("u"), QStringLiteral("p")).code, ComponentError::WrongState);
    // Without a greeting there is no session to log off from. quit drops the connection inside the
    // call, which is why isIdle is checked without a wait and the server sees no QUIT.
    pop.quit();
    QVERIFY(pop.isIdle());
    QVERIFY(server.transcript.isEmpty());
}

// The script has answers for USER, PASS and STAT but none for QUIT. The client must wait for the
// goodbye only as long as its grace time, then close by itself and without an error.
void TestPopClient::quitWithoutAnswerStillCloses()
{
    ScriptedServer server("+OK ready\r\n", {Rule{"+OK\r\n"}, Rule{"+OK\r\n"}, Rule{"+OK 0 0\r\n"}});
    QtPopClient pop;
    pop.setQuitGraceMs(200);
    NoticeRecorder notices(&pop);
    waitForAuthorization(pop, notices, server.hostPort());
    QVERIFY(pop.authenticate(QStringLiteral("u"), QStringLiteral("secret")));
    QTRY_VERIFY(notices.contains(QStringLiteral("messageCount 0")));
    pop.quit();
    QCOMPARE(pop.connectionState(), ConnectionState::Closing);
    QVERIFY(pop.isBusy());
    // Half of the 200 ms grace time: the client must still be waiting for the answer here. The two
    // seconds allowed below leave room for a slow machine.
    QTest::qWait(100);
    QVERIFY(!pop.isIdle());
    QTRY_VERIFY_WITH_TIMEOUT(pop.isIdle(), 2000);
    QVERIFY(notices.errors().isEmpty());
    QCOMPARE(server.transcript.last(), QStringLiteral("QUIT"));
}

// Host fields that must not lead to any connection attempt. The FTP scheme is a valid one, but not
// for this client.
void TestPopClient::invalidHostFailsAtOnce_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("empty") << QString();
    QTest::newRow("FTP scheme") << QStringLiteral("ftpes://127.0.0.1");
    QTest::newRow("bad port") << QStringLiteral("pop3s://127.0.0.1:x");
    QTest::newRow("line break") << QStringLiteral("mail\nhost");
    // Code that handles the text as a C string would stop at the NUL and see "::1", a perfectly
    // good address.
    QTest::newRow("IPv6, NUL and bytes") << QStringLiteral("::1") + QChar(0) + QStringLiteral("USER x");
    QTest::newRow("scope id with slash") << QStringLiteral("[fe80::1%a/b]:110");
}

void TestPopClient::invalidHostFailsAtOnce()
{
    QFETCH(QString, host);
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    const CallResult result = pop.connectToHost(host);
    QVERIFY(!result);
    QCOMPARE(result.code, ComponentError::InvalidArgument);
    QVERIFY(pop.isIdle());
    // Notices are delivered on later passes of the event loop, so a stray one would not be in the
    // list yet. This gives it the time to show up.
    QTest::qWait(20);
    QVERIFY(notices.notices.isEmpty());
}

void TestPopClient::stlsRefusedEndsTheConnection()
{
    // The second rule would answer a USER. A client that went on in the clear would get a reply
    // and leave its command in the transcript checked at the end.
    ScriptedServer server("+OK POP3 ready\r\n", {Rule{"-ERR not today\r\n"}, Rule{"+OK user\r\n"}});
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    QVERIFY(pop.connectToHost(QStringLiteral("pop3es://") + server.hostPort()));
    QTRY_VERIFY(!notices.errors().isEmpty());
    QCOMPARE(notices.errors().first(),
             QStringLiteral("error %1 Server refused STLS: -ERR not today").arg(ComponentError::Tls));
    QTRY_VERIFY(pop.isIdle());
    // No fall back to the clear: the logon never came.
    QVERIFY(!notices.contains(QStringLiteral("protocol 1")));
    // The server learns of the close on a later pass of the event loop, so this has to be waited
    // for although the client is idle already.
    QTRY_VERIFY(server.controlClosed);
    QCOMPARE(server.transcript, QStringList(QStringLiteral("STLS")));
}

void TestPopClient::stlsAnsweredInPlaintextFails()
{
    // A server (or someone on the path) that says yes to STLS, puts a
    // line of its own behind the yes, and then goes on in the clear.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QStringList received;
    // The socket belongs to the server object, as its child. The QPointer turns null if the socket
    // is deleted first.
    QPointer<QTcpSocket> client;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        client = server.nextPendingConnection();
        client->write("+OK POP3 ready\r\n");
        connect(client, &QIODevice::readyRead, this, [&] {
            const QByteArray bytes = client->readAll();
            // The first six bytes as hex, since a TLS handshake is binary and would not be
            // readable in a failure message.
            received << QString::fromLatin1(bytes.left(6).toHex());
            // Both lines go out in one write, so the second normally arrives together with the
            // yes. It looks like a STAT reply with a count of 99, which is why messageCount is
            // checked below.
            if (bytes == "STLS\r\n")
                client->write("+OK Begin TLS\r\n+OK 99 0\r\n");
            else
                client->write("+OK this is no TLS record\r\n");
        });
    });
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    QVERIFY(pop.connectToHost(QStringLiteral("pop3es://127.0.0.1:%1").arg(server.serverPort())));
    QTRY_VERIFY_WITH_TIMEOUT(!notices.errors().isEmpty(), 10000);
    const QString error = notices.errors().first();
    // The handshake failed; the injected line was not taken for a reply.
    QVERIFY2(error.startsWith(QStringLiteral("error %1 ").arg(ComponentError::Tls)), qPrintable(error));
    QVERIFY(!notices.contains(QStringLiteral("protocol 1")));
    QVERIFY(!notices.contains(QStringLiteral("messageCount")));
    QTRY_VERIFY(pop.isIdle());
    // STLS, and nothing after it: text behind the yes, where the handshake
    // should begin, ends the connection before any handshake is tried.
    QTRY_VERIFY(!received.isEmpty());
    // The hex digits of "STLS" and CR LF, six bytes in all.
    QCOMPARE(received.at(0), QStringLiteral("53544c530d0a"));
    QCOMPARE(received.size(), 1);
    QVERIFY2(error.contains(QStringLiteral("the server sent text where the handshake should begin")), qPrintable(error));
}

// The scripted STAT reports 2 messages. The count rose for a lastCount of 0 or 1, but not for 2,
// and only then may a TOP follow.
void TestPopClient::newestSenderReadOnlyWhenAskedAndCountRose_data()
{
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<int>("lastCount");
    QTest::addColumn<QByteArray>("topReply");
    QTest::addColumn<QStringList>("afterStat");
    QTest::addColumn<QString>("sender"); // "from | subject", empty for none
    // The line ".." is a stuffed "." within the header. A reader that took it for the end would
    // miss the subject behind it. The dots of "..dotted" are not at the start of a line, so both
    // of them stay.
    const QByteArray header = "+OK top follows\r\nFrom: =?UTF-8?Q?Z=C3=B6e?= <z@example.org>\r\n"
                              "..\r\nSubject: ..dotted\r\n\r\n.\r\n"; // a stuffed lone dot is no end
    // "TOP 2 0" asks for message 2, the newest, with 0 lines of its body, so just the header is
    // sent.
    QTest::newRow("asked, count rose") << true << 1 << header << QStringList{"TOP 2 0", "QUIT"}
                                       << QStringLiteral("Z\u00f6e <z@example.org> | ..dotted");
    // TOP is optional in POP3. Its refusal leaves the sender empty, but is no error and does not
    // harm the count.
    QTest::newRow("asked, server without TOP") << true << 0 << QByteArray("-ERR no TOP\r\n")
                                               << QStringList{"TOP 2 0", "QUIT"} << QString();
    QTest::newRow("asked, count as before") << true << 2 << QByteArray() << QStringList{"QUIT"} << QString();
    QTest::newRow("not asked (notifications off)") << false << 0 << QByteArray() << QStringList{"QUIT"} << QString();
}

void TestPopClient::newestSenderReadOnlyWhenAskedAndCountRose()
{
    QFETCH(bool, wanted);
    QFETCH(int, lastCount);
    QFETCH(QByteArray, topReply);
    QFETCH(QStringList, afterStat);
    QFETCH(QString, sender);
    QList<Rule> rules{Rule{"+OK\r\n"}, Rule{"+OK\r\n"}, Rule{"+OK 2 420\r\n"}};
    // The rules are used up in order, one for each command. A rule for a TOP that never comes
    // would be spent on QUIT.
    if (!topReply.isEmpty())
        rules << Rule{topReply};
    rules << Rule{"+OK bye\r\n", {}, ScriptedServer::After::CloseControl};
    ScriptedServer server("+OK ready\r\n", rules);
    QtPopClient pop;
    NoticeRecorder notices(&pop);
    pop.setWantSenders(wanted, lastCount);
    waitForAuthorization(pop, notices, server.hostPort());
    QVERIFY(pop.authenticate(QStringLiteral("u"), QStringLiteral("p")));
    QTRY_VERIFY(notices.contains(QStringLiteral("messageCount")) || !notices.errors().isEmpty());
    QVERIFY2(notices.errors().isEmpty(), qPrintable(notices.errors().join(QLatin1Char('\n'))));
    QCOMPARE(pop.messageCount(), 2);
    // The count shows with STAT's answer, whatever came after it.
    QCOMPARE(pop.lastReply(), QStringLiteral("+OK 2 420"));
    const QList<MailHeader> senders = pop.senders();
    // An empty list and a missing sender both compare as the empty string, so one column serves
    // all rows.
    QCOMPARE(senders.isEmpty() ? QString() : senders.first().from + QStringLiteral(" | ") + senders.first().subject,
             sender);
    quitAndWait(pop, notices);
    QCOMPARE(server.transcript, QStringList({"USER u", "PASS p", "STAT"}) + afterStat);
}

// The client needs an event loop for its sockets and queued notices, but no GUI. The .moc file has
// to be included below because the class with Q_OBJECT is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPopClient)
#include "tst_popclient.moc"
