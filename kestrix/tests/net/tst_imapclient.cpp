// The IMAP client: its reply reader on its own, against a scripted server
// (transcripts, refusals, hostile replies) and against dovecot (counts
// and news by UID, TLS, the idle connection with and without IDLE).

#include "ImapReply.h"
#include "MaildirDelivery.h"
#include "NoticeRecorder.h"
#include "PeerInfo.h"
#include "QtImapClient.h"
#include "QtImapIdleConnection.h"
#include "ScriptedServer.h"

#include <QtTest>

using Rule = ScriptedServer::Rule;

// Qt Test keeps table cells by meta type, and the "status" column below holds this enum. The macro
// has to stand at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(ImapReply::Assembler::Status)

namespace {

// What one visit left behind, copied out because the client dies with visitMailbox(). A visit that
// stops before the wait for the count keeps done false, count -1 and news empty.
struct Visit
{
    bool done = false;
    int count = -1;
    std::optional<MailNews> news;
    QStringList errors;
};

// One check's visit: connect, log on, wait for the count, log off.
Visit visitMailbox(const QString &host, const QString &user, const QString &password, const MailMark &mark,
                   const QList<QSslCertificate> &ca = {})
{
    // The recorder is attached before connecting so that early notices are caught too, and the
    // certificates, the mark and the password are set while no session is running yet.
    Visit v;
    QtImapClient imap;
    imap.addCaCertificates(ca);
    NoticeRecorder notices(&imap);
    imap.setLastMark(mark);
    imap.setSecret(password);
    // This return leaves errors empty, so a caller cannot take an empty error list for success and
    // has to look at done as well.
    if (!imap.connectToHost(host))
        return v;
    // Either the logon stage or an error ends the wait, so a refusal need not run out the 15
    // seconds. qWaitFor() is true in both cases, hence the second look at the errors; after a
    // plain timeout the branch returns with an empty list.
    if (!QTest::qWaitFor([&] { return imap.protocolState() == ProtocolState::Authorization || !notices.errors().isEmpty(); },
                         15000)
        || !notices.errors().isEmpty()) {
        v.errors = notices.errors();
        return v;
    }
    if (!imap.authenticate(user, password))
        return v;
    // An error also ends this wait and makes done true. Success is therefore done together with an
    // empty errors list, which is what the callers check.
    v.done = QTest::qWaitFor([&] { return notices.contains(QStringLiteral("messageCount")) || !notices.errors().isEmpty(); },
                             15000);
    v.errors = notices.errors();
    // Count and news are read before quit(), so the result does not depend on what logging off
    // does to the client's state.
    v.count = imap.messageCount();
    v.news = imap.news();
    imap.quit();
    // The outcome is dropped on purpose: a slow logoff does not spoil a visit whose result is
    // already in hand. Waiting still gives the session up to 10 seconds to end before the client
    // is destroyed and the caller opens its next visit.
    static_cast<void>(QTest::qWaitFor([&] { return imap.isIdle(); }, 10000));
    return v;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data fills the table
// for the slot of the same name, which then runs once for each row. The reader tests need no
// connection, the scripted ones bring their own server, and the last group needs dovecot.
class TestImapClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    // the reply reader
    void assemblesResponses_data();
    void assemblesResponses();
    void readsFolderStatus_data();
    void readsFolderStatus();
    void readsSearchResult_data();
    void readsSearchResult();

    // scripted server
    void transcriptOfLogonStatusAndSearch_data();
    void transcriptOfLogonStatusAndSearch();
    void sendersOfNewMailReadLeavingItUnseen();
    void passwordOutsideAsciiGoesAsLiteral();
    void startTlsRefusedSendsNoLogin();
    void hostileRepliesEndConnection_data();
    void hostileRepliesEndConnection();
    void byeWhileIdlingEndsForRetry();

    // dovecot
    void newMailByUid_data();
    void newMailByUid();
    void tlsLogsOn_data();
    void tlsLogsOn();
    void idleConnectionReportsDelivery();
    void serverWithoutIdleEndsForGood();

private:
    // Descriptions of the two dovecot servers, the second one without IDLE. They are loaded once
    // and then only read; a test that uses one checks isValid() first.
    PeerInfo m_dovecot;
    PeerInfo m_noIdle;
};

// Validity is not checked here, because a failure in initTestCase() would keep the whole class
// from running, including the tests that need no dovecot.
void TestImapClient::initTestCase()
{
    m_dovecot = PeerInfo::load(QStringLiteral("dovecot-imap"));
    m_noIdle = PeerInfo::load(QStringLiteral("dovecot-imap-noidle"));
}

// Lines are given without their CR LF, as feed() takes them, so the assembler has to count the two
// bytes itself when a literal runs over a line end. The expected text lacks the leading "* " and
// keeps the {n} marker, while the literal's bytes go to the separate list.
void TestImapClient::assemblesResponses_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<ImapReply::Assembler::Status>("status");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("literals");
    using S = ImapReply::Assembler::Status;
    QTest::newRow("one line") << QList<QByteArray>{"* OK ready"} << S::Complete << QByteArray("OK ready")
                              << QList<QByteArray>{};
    // {5}: "ab", its CR LF, and "c"; ")" goes on the response.
    QTest::newRow("literal over a line end")
        << QList<QByteArray>{"* 1 FETCH (BODY[] {5}", "ab", "c)"} << S::Complete << QByteArray("1 FETCH (BODY[] {5})")
        << QList<QByteArray>{"ab\r\nc"};
    // "ab" and its CR LF make exactly the 4 bytes announced, so the literal is full at the line
    // end, but the response is not: the ")" still has to come on a line of its own.
    QTest::newRow("literal ends with its line") << QList<QByteArray>{"* 1 FETCH (X {4}", "ab", ")"} << S::Complete
                                                << QByteArray("1 FETCH (X {4})") << QList<QByteArray>{"ab\r\n"};
    // With nothing to read for the literal, the next line already belongs to the response. The
    // literal still has to appear in the list, as an empty entry.
    QTest::newRow("empty literal") << QList<QByteArray>{"* 1 FETCH (X {0}", ")"} << S::Complete
                                   << QByteArray("1 FETCH (X {0})") << QList<QByteArray>{""};
    QTest::newRow("non-synchronizing form") << QList<QByteArray>{"* 1 FETCH (X {2+}", "ok)"} << S::Complete
                                            << QByteArray("1 FETCH (X {2+})") << QList<QByteArray>{"ok"};
    // 2147483648 is one more than a signed 32-bit number can hold. The refusal has to come from
    // the announcing line itself, before any of the literal is waited for. Text and literals are
    // not compared in such a row.
    QTest::newRow("2 GB announced") << QList<QByteArray>{"* STATUS {2147483648}"} << S::LiteralTooLarge
                                    << QByteArray() << QList<QByteArray>{};
    // Thirty digits fit no 64-bit integer. The size must neither wrap round to a small number nor
    // pass for plain text as {abc} does below.
    QTest::newRow("size past 64 bits") << QList<QByteArray>{"* X {123456789012345678901234567890}"}
                                       << S::LiteralTooLarge << QByteArray() << QList<QByteArray>{};
    QTest::newRow("braces that are no literal") << QList<QByteArray>{"* OK {abc}"} << S::Complete
                                                << QByteArray("OK {abc}") << QList<QByteArray>{};
}

void TestImapClient::assemblesResponses()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(ImapReply::Assembler::Status, status);
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, literals);
    ImapReply::Assembler assembler;
    ImapReply::Assembler::Status last = ImapReply::Assembler::Status::NeedMore;
    // Each line before the last has to answer NeedMore. A response reported complete too early
    // would fail here, even if the final status happened to be right.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        last = assembler.feed(lines[i]);
        if (i + 1 < lines.size())
            QCOMPARE(last, ImapReply::Assembler::Status::NeedMore);
    }
    QCOMPARE(last, status);
    if (status != ImapReply::Assembler::Status::Complete)
        return;
    // take() is called only after Complete. An OK is moved out of the text into the condition, so
    // "* OK ready" yields the text "ready", and the comparison puts "OK " back in front.
    const ImapReply::Response response = assembler.take();
    QCOMPARE(response.kind, ImapReply::Kind::Untagged);
    // The condition word is read off the text.
    QCOMPARE(response.condition == ImapReply::Condition::Ok ? "OK " + response.text : response.text, text);
    QCOMPARE(response.literals, literals);
}

// The values stand in the order of the column's comment, not in that of the reply: "UNSEEN 0
// MESSAGES 1" becomes 1, 0, -1, -1. An absent item is fine, while a malformed one makes the whole
// reply invalid.
void TestImapClient::readsFolderStatus_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<qint64>>("values"); // messages, unseen, uidnext, uidvalidity; -1 absent
    QTest::newRow("dovecot's order") << QByteArray("STATUS INBOX (MESSAGES 3 UIDNEXT 4 UIDVALIDITY 1798853990 UNSEEN 3)")
                                     << true << QList<qint64>{3, 3, 4, 1798853990};
    // The parentheses inside the quoted folder name must not be taken for the start of the item
    // list.
    QTest::newRow("folder with parentheses") << QByteArray("STATUS \"a (b)\" (UNSEEN 0 MESSAGES 1)") << true
                                             << QList<qint64>{1, 0, -1, -1};
    QTest::newRow("lower case") << QByteArray("status INBOX (unseen 7)") << true << QList<qint64>{-1, 7, -1, -1};
    // 4294967296 is 2 to the 32nd, one past the largest quint32. It has to be refused, as cutting
    // it to 32 bits would read as 0 unseen.
    QTest::newRow("number too big") << QByteArray("STATUS INBOX (UNSEEN 4294967296)") << false << QList<qint64>{};
    QTest::newRow("signed number") << QByteArray("STATUS INBOX (UNSEEN -1)") << false << QList<qint64>{};
    QTest::newRow("item without value") << QByteArray("STATUS INBOX (UNSEEN)") << false << QList<qint64>{};
    QTest::newRow("no list") << QByteArray("STATUS INBOX UNSEEN 3") << false << QList<qint64>{};
    QTest::newRow("not STATUS") << QByteArray("LIST () \"/\" INBOX") << false << QList<qint64>{};
}

void TestImapClient::readsFolderStatus()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QList<qint64>, values);
    const auto status = ImapReply::folderStatus(text);
    QCOMPARE(status.has_value(), valid);
    if (!valid)
        return;
    // Widening to qint64 leaves -1 free to mean absent, since any quint32 value, 4294967295
    // included, is a possible number.
    const auto value = [](const std::optional<quint32> &v) { return v ? qint64(*v) : qint64(-1); };
    QCOMPARE((QList<qint64>{value(status->messages), value(status->unseen), value(status->uidNext),
                            value(status->uidValidity)}),
             values);
}

// A search that finds nothing is a valid, empty list, which must stay apart from an answer that
// cannot be read. "SEARCHING" checks that the whole word is compared and not just its beginning.
void TestImapClient::readsSearchResult_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<quint32>>("uids");
    QTest::newRow("found") << QByteArray("SEARCH 4 7 9") << true << QList<quint32>{4, 7, 9};
    QTest::newRow("nothing found") << QByteArray("SEARCH") << true << QList<quint32>{};
    QTest::newRow("modification sequence behind") << QByteArray("SEARCH 2 (MODSEQ 917)") << true << QList<quint32>{2};
    QTest::newRow("word in the list") << QByteArray("SEARCH 2 x") << false << QList<quint32>{};
    QTest::newRow("two blanks") << QByteArray("SEARCH 2  3") << false << QList<quint32>{};
    QTest::newRow("other response") << QByteArray("SEARCHING 2") << false << QList<quint32>{};
}

void TestImapClient::readsSearchResult()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QList<quint32>, uids);
    const auto found = ImapReply::searchResult(text);
    QCOMPARE(found.has_value(), valid);
    if (valid)
        QCOMPARE(*found, uids);
}

// The scripted folder reports UIDNEXT 9 in each row, so the mark alone decides what follows: 7
// lies behind it and calls for a search, 9 equals it and means nothing has arrived, and 0 stands
// for no mark at all. The host's path chooses the folder, with INBOX for an empty path or a bare
// "/".
void TestImapClient::transcriptOfLogonStatusAndSearch_data()
{
    QTest::addColumn<QString>("host");      // after the server's address
    QTest::addColumn<quint32>("markNext");  // the UIDNEXT of the last visit (validity 5)
    QTest::addColumn<QByteArray>("found");  // the search's answer
    QTest::addColumn<QStringList>("sent");  // after CAPABILITY and LOGIN
    QTest::addColumn<int>("newMessages");
    const QString status = QStringLiteral("K3 STATUS \"%1\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)");
    // "7:*" always takes in the highest UID, 6 here, which came before 7.
    QTest::newRow("mail since the mark") << QString() << quint32(7) << QByteArray("* SEARCH 6 8\r\n")
                                         << QStringList{status.arg("INBOX"), "K4 EXAMINE \"INBOX\"",
                                                        "K5 UID SEARCH UNSEEN UID 7:*", "K6 LOGOUT"}
                                         << 1;
    QTest::newRow("no mail since the mark: no search")
        << QStringLiteral("/Work") << quint32(9) << QByteArray() << QStringList{status.arg("Work"), "K4 LOGOUT"} << 0;
    QTest::newRow("first visit: no search") << QStringLiteral("/") << quint32(0) << QByteArray()
                                            << QStringList{status.arg("INBOX"), "K4 LOGOUT"} << 0;
}

void TestImapClient::transcriptOfLogonStatusAndSearch()
{
    QFETCH(QString, host);
    QFETCH(quint32, markNext);
    QFETCH(QByteArray, found);
    QFETCH(QStringList, sent);
    QFETCH(int, newMessages);
    // The replies follow the client's commands in order. The fourth depends on the row: without a
    // search K4 is already the LOGOUT and gets the goodbye, otherwise it is the EXAMINE. The last
    // two rules are then left over in the rows without a search.
    ScriptedServer server("* OK ready\r\n",
                          {Rule{"* CAPABILITY IMAP4rev1 IDLE\r\nK1 OK done\r\n"}, Rule{"K2 OK logged in\r\n"},
                           Rule{"* STATUS x (MESSAGES 4 UNSEEN 2 UIDNEXT 9 UIDVALIDITY 5)\r\nK3 OK\r\n"},
                           Rule{found.isEmpty() ? QByteArray("* BYE\r\nK4 OK\r\n") : QByteArray("K4 OK\r\n")},
                           Rule{found + "K5 OK\r\n"}, Rule{"* BYE\r\nK6 OK\r\n"}});
    QtImapClient imap;
    NoticeRecorder notices(&imap);
    // Validity 5 matches the UIDVALIDITY in the scripted STATUS, so the mark's UIDNEXT may be
    // compared with the folder's. Zero gives the default mark of a first visit.
    imap.setLastMark(markNext ? MailMark{5, markNext} : MailMark{});
    QVERIFY(imap.connectToHost(QStringLiteral("imap://") + server.hostPort() + host));
    QTRY_COMPARE(imap.protocolState(), ProtocolState::Authorization);
    QVERIFY(imap.authenticate(QStringLiteral("u"), QStringLiteral("p w")));
    QTRY_VERIFY(notices.contains(QStringLiteral("messageCount")) || !notices.errors().isEmpty());
    QVERIFY2(notices.errors().isEmpty(), qPrintable(notices.errors().join(QLatin1Char('\n'))));
    // The count is the folder's UNSEEN, 2 here, and not its MESSAGES, 4. The new mark comes from
    // the same STATUS reply and is 5 and 9 whether or not a search followed.
    QCOMPARE(imap.messageCount(), 2);
    QVERIFY(imap.news());
    QCOMPARE(imap.news()->mark, (MailMark{5, 9}));
    QCOMPARE(imap.news()->newMessages, newMessages);
    // The expected transcript ends with LOGOUT, so the session has to be finished before the two
    // are compared.
    imap.quit();
    QTRY_VERIFY(imap.isIdle());
    QCOMPARE(server.transcript, QStringList({"K1 CAPABILITY", "K2 LOGIN \"u\" \"p w\""}) + sent);
}

// With the mark at 7 the search result 6 to 10 loses its 6, which leaves 4 new messages. Headers
// are asked for the newest three only, 10, 9 and 8. The PEEK form of the fetch is what keeps the
// server from marking them as seen.
void TestImapClient::sendersOfNewMailReadLeavingItUnseen()
{
    const QByteArray fields = "BODY[HEADER.FIELDS (FROM SUBJECT DATE)]";
    const QByteArray nine = "From: nine@example.org\r\nSubject: =?UTF-8?Q?n=C3=A9uf?=\r\n\r\n";
    const QByteArray eight = "From: eight@example.org\r\nSubject: huit\r\n\r\n";
    // The literal sizes are computed from the header blocks because {n} must match the bytes that
    // follow; one byte off and the client would read the closing ")" in the wrong place.
    ScriptedServer server(
        "* OK ready\r\n",
        {Rule{"K1 OK\r\n"}, Rule{"K2 OK\r\n"},
         Rule{"* STATUS INBOX (MESSAGES 9 UNSEEN 4 UIDNEXT 11 UIDVALIDITY 5)\r\nK3 OK\r\n"}, Rule{"K4 OK\r\n"},
         Rule{"* SEARCH 6 7 8 9 10\r\nK5 OK\r\n"},
         // Out of order, one of them without a header: the newest first all the same.
         Rule{"* 2 FETCH (UID 8 " + fields + " {" + QByteArray::number(eight.size()) + "}\r\n" + eight + ")\r\n"
              "* 3 FETCH (UID 9 " + fields + " {" + QByteArray::number(nine.size()) + "}\r\n" + nine + ")\r\n"
              "K6 OK\r\n"},
         Rule{"K7 OK\r\n"}});
    QtImapClient imap;
    NoticeRecorder notices(&imap);
    imap.setLastMark(MailMark{5, 7});
    // This adds the UID FETCH between the search and the logoff. The transcript test above leaves
    // it unset, and there LOGOUT follows the search directly.
    imap.setWantSenders(true);
    QVERIFY(imap.connectToHost(server.hostPort()));
    QTRY_COMPARE(imap.protocolState(), ProtocolState::Authorization);
    QVERIFY(imap.authenticate(QStringLiteral("u"), QStringLiteral("p")));
    QTRY_VERIFY(notices.contains(QStringLiteral("messageCount")) || !notices.errors().isEmpty());
    QVERIFY2(notices.errors().isEmpty(), qPrintable(notices.errors().join(QLatin1Char('\n'))));
    QCOMPARE(imap.news()->newMessages, 4);
    // Index 5 is the sixth command. value() gives an empty string if the client sent fewer, so the
    // comparison fails instead of reading past the end.
    QCOMPARE(server.transcript.value(5),
             QStringLiteral("K6 UID FETCH 10,9,8 (BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])"));
    const QList<MailHeader> newest = imap.news()->newest;
    // UID 10 was asked for but the server sent no header for it, so it is missing from the list
    // although newMessages still counts it.
    QCOMPARE(newest.size(), 2);
    QCOMPARE(newest[0].from, QStringLiteral("nine@example.org"));
    QCOMPARE(newest[0].subject, QStringLiteral("n\u00e9uf"));
    QCOMPARE(newest[1].from, QStringLiteral("eight@example.org"));
    imap.quit();
    QTRY_VERIFY(imap.isIdle());
}

// A quoted string cannot carry the umlaut here, so the password goes as a literal: four
// characters, but five bytes in UTF-8, hence {5}. The client has to wait for the server's "+"
// before sending them, which is why LOGIN takes two rules.
void TestImapClient::passwordOutsideAsciiGoesAsLiteral()
{
    const QString password = QStringLiteral("p\u00e4ss");
    ScriptedServer server("* OK ready\r\n", {Rule{"K1 OK\r\n"}, Rule{"+ go on\r\n"}, Rule{"K2 NO [AUTHENTICATIONFAILED] p\xc3\xa4ss wrong\r\n"}});
    QtImapClient imap;
    NoticeRecorder notices(&imap);
    imap.setSecret(password);
    QVERIFY(imap.connectToHost(server.hostPort()));
    QTRY_COMPARE(imap.protocolState(), ProtocolState::Authorization);
    QVERIFY(imap.authenticate(QStringLiteral("u"), password));
    QTRY_VERIFY(!notices.errors().isEmpty());
    // The raw transcript is compared because the point is the exact bytes sent, with the umlaut as
    // the two bytes C3 A4.
    QCOMPARE(server.rawTranscript, (QList<QByteArray>{"K1 CAPABILITY", "K2 LOGIN \"u\" {5}", "p\xc3\xa4ss"}));
    // The refusal's echo of the password is masked.
    QCOMPARE(notices.errors().first(),
             QStringLiteral("error %1 K2 NO [AUTHENTICATIONFAILED] ******** wrong").arg(ComponentError::ServerRefused));
}

void TestImapClient::startTlsRefusedSendsNoLogin()
{
    ScriptedServer server("* OK ready\r\n", {Rule{"K1 NO not today\r\n"}});
    QtImapClient imap;
    NoticeRecorder notices(&imap);
    QVERIFY(imap.connectToHost(QStringLiteral("imapes://") + server.hostPort()));
    QTRY_VERIFY(!notices.errors().isEmpty());
    QCOMPARE(notices.errors().first(),
             QStringLiteral("error %1 Server refused STARTTLS: K1 NO not today").arg(ComponentError::Tls));
    // The transcript is read only once the client is idle, so a command sent after the refusal
    // would show up in it.
    QTRY_VERIFY(imap.isIdle());
    QCOMPARE(server.transcript, QStringList{"K1 STARTTLS"});
    QVERIFY(!notices.contains(QStringLiteral("protocol 1")));
}

// A row sends its data at one of two moments: unasked right after the greeting, or in answer to K1
// CAPABILITY. A breach of the protocol and a server that says goodbye have to be reported under
// different error numbers.
void TestImapClient::hostileRepliesEndConnection_data()
{
    QTest::addColumn<QByteArray>("afterGreeting");
    QTest::addColumn<QByteArray>("capabilityReply");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("error");
    // Each line is short and valid in itself, so only a limit on the total can stop it. The loop
    // goes past twice MaxExchangeBytes to be well over that limit.
    QByteArray flood;
    while (flood.size() <= 2 * QtImapClient::MaxExchangeBytes)
        flood += "* OK [ALERT] again\r\n";
    QTest::newRow("untagged flood") << flood << QByteArray() << int(ComponentError::ProtocolViolation)
                                    << QStringLiteral("Server sent too much without being asked");
    // The line never ends, so the client must refuse it while still reading; waiting for the line
    // end first would mean buffering the whole 10 MB.
    QTest::newRow("10 MB line") << QByteArray("* OK ") + QByteArray(10 * 1024 * 1024, 'x') << QByteArray()
                                << int(ComponentError::ProtocolViolation) << QStringLiteral("Server sent an overlong reply line");
    QTest::newRow("2 GB literal announced") << QByteArray() << QByteArray("* CAPABILITY {2147483648}\r\n")
                                            << int(ComponentError::ProtocolViolation)
                                            << QStringLiteral("Server announced a literal too large");
    QTest::newRow("answer to a command never sent") << QByteArray() << QByteArray("K7 OK\r\n")
                                                    << int(ComponentError::ProtocolViolation)
                                                    << QStringLiteral("Server answered a command never sent: K7 OK");
    QTest::newRow("goodbye instead of an answer") << QByteArray() << QByteArray("* BYE shutting down\r\n")
                                                  << int(ComponentError::ConnectionLost)
                                                  << QStringLiteral("Server ended the session: * BYE shutting down");
}

void TestImapClient::hostileRepliesEndConnection()
{
    QFETCH(QByteArray, afterGreeting);
    QFETCH(QByteArray, capabilityReply);
    QFETCH(int, number);
    QFETCH(QString, error);
    ScriptedServer server("* OK ready\r\n", {Rule{capabilityReply}});
    server.afterGreeting = afterGreeting;
    QtImapClient imap;
    NoticeRecorder notices(&imap);
    QVERIFY(imap.connectToHost(server.hostPort()));
    // The longer timeout leaves room for the rows that push megabytes through the socket. Only the
    // first error is compared, since that one names the cause.
    QTRY_VERIFY_WITH_TIMEOUT(!notices.errors().isEmpty(), 20000);
    QCOMPARE(notices.errors().first(), QStringLiteral("error %1 %2").arg(number).arg(error));
    QTRY_VERIFY(imap.isIdle());
}

// The first argument of ended tells whether another attempt makes sense: true here, where the
// server merely went away, and false in serverWithoutIdleEndsForGood(), where it can never work.
void TestImapClient::byeWhileIdlingEndsForRetry()
{
    ScriptedServer server("* OK ready\r\n", {Rule{"* CAPABILITY IMAP4rev1 IDLE\r\nK1 OK\r\n"}, Rule{"K2 OK\r\n"},
                                             Rule{"* 0 EXISTS\r\nK3 OK\r\n"},
                                             Rule{"+ idling\r\n* BYE going down\r\n", {}, ScriptedServer::After::CloseControl}});
    QtImapIdleConnection idle;
    QSignalSpy idling(&idle, &MailIdleConnection::idling);
    QSignalSpy ended(&idle, &MailIdleConnection::ended);
    idle.open(QStringLiteral("imap://") + server.hostPort() + QStringLiteral("/INBOX"), QStringLiteral("u"),
              QStringLiteral("p"));
    // wait() sees only signals emitted while it runs. The second test covers an ending reported
    // before the wait began.
    QVERIFY(ended.wait(10000) || !ended.isEmpty());
    QCOMPARE(idling.size(), 1);
    QCOMPARE(ended.first().at(0).toBool(), true);
    QCOMPARE(ended.first().at(1).toString(), QStringLiteral("Server ended the session: * BYE going down"));
    QCOMPARE(server.transcript, (QStringList{"K1 CAPABILITY", "K2 LOGIN \"u\" \"p\"", "K3 SELECT \"INBOX\"", "K4 IDLE"}));
}

// Each row has a mailbox of its own, so deliveries made for one row cannot change the counts or
// UIDs of another.
void TestImapClient::newMailByUid_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("unseenDelivered");
    QTest::addColumn<int>("seenDelivered");
    QTest::addColumn<bool>("renumbered"); // the mark's UIDVALIDITY is not the folder's
    QTest::addColumn<int>("newMessages");
    QTest::newRow("mail since the last visit") << "reader" << 2 << 0 << false << 2;
    // Mail already seen raises the folder's UIDNEXT without being unseen, so the search does run
    // but must find nothing to announce.
    QTest::newRow("mail read by another client") << "seer" << 0 << 1 << false << 0;
    QTest::newRow("nothing since (a restart)") << "restarter" << 0 << 0 << false << 0;
    QTest::newRow("UIDVALIDITY changed: no burst") << "renumbered" << 3 << 0 << true << 0;
}

void TestImapClient::newMailByUid()
{
    QFETCH(QString, user);
    QFETCH(int, unseenDelivered);
    QFETCH(int, seenDelivered);
    QFETCH(bool, renumbered);
    QFETCH(int, newMessages);
    QVERIFY2(m_dovecot.isValid(), qPrintable(m_dovecot.error));
    const QString host = QStringLiteral("imap://") + m_dovecot.hostPort();
    const QString home = m_dovecot.text("home");
    const QString password = m_dovecot.text("password");
    QVERIFY(deliverToMaildir(home, user, testMessage("a@example.org", "before")));

    // The first visit sees the folder and announces nothing.
    const Visit first = visitMailbox(host, user, password, MailMark{});
    QVERIFY2(first.done && first.errors.isEmpty(), qPrintable(first.errors.join(QLatin1Char('\n'))));
    QVERIFY(first.news && first.news->mark.isValid());
    QCOMPARE(first.news->newMessages, 0);
    // The count is taken as found instead of being assumed to be 1, so mail left in the mailbox by
    // an earlier run does no harm; the second visit is compared with it.
    const int unseenBefore = first.count;
    QVERIFY(unseenBefore >= 1);

    for (int i = 0; i < unseenDelivered; ++i)
        QVERIFY(deliverToMaildir(home, user, testMessage("b@example.org", "new")));
    for (int i = 0; i < seenDelivered; ++i)
        QVERIFY(deliverToMaildir(home, user, testMessage("c@example.org", "read"), true));

    MailMark mark = first.news->mark;
    // UIDs of different UIDVALIDITY cannot be compared. Adding 1 makes the mark foreign to the
    // folder, and the three messages delivered must then count as unseen but not as new.
    if (renumbered)
        mark.uidValidity += 1;
    const Visit second = visitMailbox(host, user, password, mark);
    QVERIFY2(second.done && second.errors.isEmpty(), qPrintable(second.errors.join(QLatin1Char('\n'))));
    QCOMPARE(second.count, unseenBefore + unseenDelivered);
    QCOMPARE(second.news->newMessages, newMessages);
    // UIDNEXT moves on for seen mail too. For "seer" it grows by 1 while the unseen count stays
    // the same and newMessages is 0.
    QCOMPARE(second.news->mark.uidNext, first.news->mark.uidNext + quint32(unseenDelivered + seenDelivered));
}

void TestImapClient::tlsLogsOn_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("portKey");
    QTest::newRow("STARTTLS") << QStringLiteral("imapes://") << QByteArray("port");
    QTest::newRow("TLS") << QStringLiteral("imaps://") << QByteArray("tlsPort");
}

void TestImapClient::tlsLogsOn()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, portKey);
    QVERIFY2(m_dovecot.isValid(), qPrintable(m_dovecot.error));
    // The server's own certificates are handed over as trusted authorities, since the system's
    // store cannot be expected to know them.
    const Visit v = visitMailbox(scheme + m_dovecot.hostPort(portKey.constData()), QStringLiteral("tester"),
                                 m_dovecot.text("password"), MailMark{}, m_dovecot.certificates());
    QVERIFY2(v.done && v.errors.isEmpty(), qPrintable(v.errors.join(QLatin1Char('\n'))));
    QCOMPARE(v.count, 3);
}

// Delivery waits for the idling signal each time, so the message arrives during the wait and is
// not simply found when the folder is opened.
void TestImapClient::idleConnectionReportsDelivery()
{
    QVERIFY2(m_dovecot.isValid(), qPrintable(m_dovecot.error));
    QtImapIdleConnection idle;
    QSignalSpy idling(&idle, &MailIdleConnection::idling);
    QSignalSpy arrived(&idle, &MailIdleConnection::mailArrived);
    QSignalSpy ended(&idle, &MailIdleConnection::ended);
    idle.open(QStringLiteral("imap://") + m_dovecot.hostPort(), QStringLiteral("idler"), m_dovecot.text("password"));
    QVERIFY(idling.wait(10000));
    QVERIFY(deliverToMaildir(m_dovecot.text("home"), QStringLiteral("idler"), testMessage("d@example.org", "idle")));
    QVERIFY(arrived.wait(10000));
    // A renewed wait holds the connection and still hears of new mail.
    idle.renew();
    // A second idling signal is needed here: the spy's wait() ignores the one already recorded, so
    // the next delivery falls into the renewed wait.
    QVERIFY(idling.wait(10000));
    QVERIFY(deliverToMaildir(m_dovecot.text("home"), QStringLiteral("idler"), testMessage("d@example.org", "again")));
    QVERIFY(arrived.wait(10000));
    QVERIFY(ended.isEmpty());
    QSignalSpy closed(&idle, &MailIdleConnection::closed);
    idle.close();
    QVERIFY(closed.wait(5000));
    // Closing from this side is answered by closed alone. If ended came as well, the owner could
    // take its own close for a lost connection.
    QVERIFY(ended.isEmpty());
}

// The logon works but IDLE is not on offer, so the connection ends with retry false and without
// ever reporting idling.
void TestImapClient::serverWithoutIdleEndsForGood()
{
    QVERIFY2(m_noIdle.isValid(), qPrintable(m_noIdle.error));
    QtImapIdleConnection idle;
    QSignalSpy idling(&idle, &MailIdleConnection::idling);
    QSignalSpy ended(&idle, &MailIdleConnection::ended);
    idle.open(QStringLiteral("imap://") + m_noIdle.hostPort(), QStringLiteral("poller"), m_noIdle.text("password"));
    QVERIFY(ended.wait(10000));
    QCOMPARE(ended.first().at(0).toBool(), false);
    QCOMPARE(ended.first().at(1).toString(), QStringLiteral("Server offers no IDLE"));
    QVERIFY(idling.isEmpty());
}

// No widgets are needed, only the event loop that the sockets and timers run on, so the test works
// without a display.
QTEST_GUILESS_MAIN(TestImapClient)
#include "tst_imapclient.moc"
