// The building blocks of the clients: host fields, the bounded line
// reader, FTP reply assembly and passive-mode replies, and the control
// connection the FTP and POP3 clients share.

#include "FtpReply.h"
#include "HostSpec.h"
#include "LineReader.h"
#include "NoticeRecorder.h"
#include "ProtocolText.h"
#include "QtFtpClient.h"
#include "QtPopClient.h"
#include "ScriptedServer.h"

#include <QtTest>

#include <memory>

// Lets TlsMode be the type of a column in the hostSpec table, where QtTest stores and fetches
// values by their registered type.
Q_DECLARE_METATYPE(TlsMode)

class TestProtocolParts : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs the slots in the order of their declaration and fills each table from the slot
    // of the same name with _data at its end.
    void hostSpec_data();
    void hostSpec();
    void lineReaderSplitsLines();
    void lineReaderBounds_data();
    void lineReaderBounds();
    void ftpReplies_data();
    void ftpReplies();
    void passiveReplies_data();
    void passiveReplies();
    void unsafeFields_data();
    void unsafeFields();
    void redaction();
    void masking_data();
    void masking();
    void controlCharacters_data();
    void controlCharacters();
    void droppedWhileConnected_data();
    void droppedWhileConnected();
    void newConnectionStartsWithoutReply_data();
    void newConnectionStartsWithoutReply();
    void stateNoticesCarryTheirState_data();
    void stateNoticesCarryTheirState();
    void greetingEchoingTheSecretIsMasked_data();
    void greetingEchoingTheSecretIsMasked();
};

// Valid rows give the host, port and TLS mode to expect. A port left out of the text comes from
// the scheme: 990 for ftps and 995 for pop3s, but the plain 21 or 110 for the explicit modes,
// which start in the clear.
void TestProtocolParts::hostSpec_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("component");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<TlsMode>("tls");

    const QString ftp = QStringLiteral("ftp"), pop = QStringLiteral("pop");
    // A plain literal fits a QString column, as QtTest stores a const char * as a QString.
    QTest::newRow("bare name") << "ftp.example.org" << ftp << true << "ftp.example.org" << 21 << TlsMode::None;
    QTest::newRow("name with port") << "ftp.example.org:2121" << ftp << true << "ftp.example.org" << 2121 << TlsMode::None;
    QTest::newRow("IPv4") << "192.0.2.7" << pop << true << "192.0.2.7" << 110 << TlsMode::None;
    QTest::newRow("IPv4 with port") << "127.0.0.1:1100" << pop << true << "127.0.0.1" << 1100 << TlsMode::None;
    QTest::newRow("bracketed IPv6") << "[::1]" << ftp << true << "::1" << 21 << TlsMode::None;
    QTest::newRow("bracketed IPv6 with port") << "[2001:db8::5]:990" << ftp << true << "2001:db8::5" << 990 << TlsMode::None;
    // More than one colon without brackets means an IPv6 address, so the 5 at the end is part of
    // the address and not a port.
    QTest::newRow("bare IPv6") << "2001:db8::5" << pop << true << "2001:db8::5" << 110 << TlsMode::None;
    QTest::newRow("surrounding blanks") << "  mail.example.org " << pop << true << "mail.example.org" << 110 << TlsMode::None;
    QTest::newRow("ftpes") << "ftpes://ftp.example.org" << ftp << true << "ftp.example.org" << 21 << TlsMode::Explicit;
    QTest::newRow("ftps") << "ftps://ftp.example.org" << ftp << true << "ftp.example.org" << 990 << TlsMode::Implicit;
    QTest::newRow("FTPS upper case, port") << "FTPS://[::1]:2990" << ftp << true << "::1" << 2990 << TlsMode::Implicit;
    QTest::newRow("ftp scheme") << "ftp://h" << ftp << true << "h" << 21 << TlsMode::None;
    QTest::newRow("pop3s") << "pop3s://mail.example.org" << pop << true << "mail.example.org" << 995 << TlsMode::Implicit;
    QTest::newRow("pop3es") << "pop3es://mail.example.org" << pop << true << "mail.example.org" << 110 << TlsMode::Explicit;
    QTest::newRow("POP3ES with port") << "POP3ES://127.0.0.1:1110" << pop << true << "127.0.0.1" << 1110 << TlsMode::Explicit;
    QTest::newRow("pop3s with port") << "pop3s://127.0.0.1:1995" << pop << true << "127.0.0.1" << 1995 << TlsMode::Implicit;

    // From here on the rows are refused. Their host, port and mode only fill the columns and are
    // not compared.
    QTest::newRow("empty") << "" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("port only") << ":21" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("port zero") << "h:0" << ftp << false << "" << 0 << TlsMode::None;
    // One more than 65535, the largest port; cut down to 16 bits it would turn into 0.
    QTest::newRow("port too big") << "h:65536" << ftp << false << "" << 0 << TlsMode::None;
    // Qt's number parsing accepts a sign, so the port has to be checked for digits alone.
    QTest::newRow("signed port") << "h:+21" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("empty port") << "h:" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("space") << "a b" << ftp << false << "" << 0 << TlsMode::None;
    // A host field with a line break could carry a command of its own into the session.
    QTest::newRow("CR LF") << "h\r\nUSER x" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("path") << "ftpes://h/dir" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("user part") << "u@h" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("unclosed bracket") << "[::1" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:21" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("junk after bracket") << "[::1]21" << ftp << false << "" << 0 << TlsMode::None;
    // Two colons rule out a name with a port, and the text is no IPv6 address either.
    QTest::newRow("not IPv6") << "a:b:c" << ftp << false << "" << 0 << TlsMode::None;
    // The schemes come from the client's own list, so a scheme known to one client is an unknown
    // one to the other.
    QTest::newRow("POP scheme for FTP") << "pop3s://h" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("FTP scheme for POP") << "ftps://h" << pop << false << "" << 0 << TlsMode::None;
    QTest::newRow("unknown scheme") << "imap://h" << pop << false << "" << 0 << TlsMode::None;

    // IPv6 scope ids: an interface's name or number, nothing that could be
    // taken for something else.
    QTest::newRow("scope id name") << "fe80::1%eth0" << ftp << true << "fe80::1%eth0" << 21 << TlsMode::None;
    QTest::newRow("scope id number, port") << "[fe80::1%2]:2121" << pop << true << "fe80::1%2" << 2121 << TlsMode::None;
    QTest::newRow("scope id with . - _") << "[fe80::1%br-lan.1_x]" << ftp << true << "fe80::1%br-lan.1_x" << 21
                                         << TlsMode::None;
    // The rows below put a NUL behind a valid address. Anything that reads the text as a C string
    // would see only the part before it and accept the row.
    const QString nul(QChar(0));
    QTest::newRow("bare IPv6, NUL and bytes") << "::1" + nul + "USER x" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("bracketed IPv6, NUL and bytes")
        << "[::1" + nul + "junk]:21" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("scope id after NUL") << "fe80::1" + nul + "%eth0" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("scope id holding NUL") << "fe80::1%eth0" + nul + "x" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("scope id with blank") << "fe80::1%eth 0" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("scope id with blank, bracketed") << "[fe80::1%a b]:21" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("scope id with slash") << "[fe80::1%a/b]:21" << pop << false << "" << 0 << TlsMode::None;
    QTest::newRow("scope id with at") << "fe80::1%a@b" << pop << false << "" << 0 << TlsMode::None;
    QTest::newRow("scope id with colon") << "[fe80::1%a:b]" << pop << false << "" << 0 << TlsMode::None;
    QTest::newRow("scope id empty") << "fe80::1%" << ftp << false << "" << 0 << TlsMode::None;
    // Sixteen characters are one more than the name of a Linux interface can have.
    QTest::newRow("scope id too long") << "fe80::1%abcdefghijklmnop" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("two scope ids") << "fe80::1%a%b" << ftp << false << "" << 0 << TlsMode::None;
    QTest::newRow("tab in IPv6") << "[::1\t]:21" << ftp << false << "" << 0 << TlsMode::None;
}

// The component picks the default port and the list of schemes, the way each client would call the
// parser itself.
void TestProtocolParts::hostSpec()
{
    QFETCH(QString, text);
    QFETCH(QString, component);
    QFETCH(bool, valid);
    const bool isFtp = component == QLatin1String("ftp");
    const HostSpec spec = HostSpec::parse(text, isFtp ? 21 : 110, isFtp ? QtFtpClient::schemes() : QtPopClient::schemes());
    QCOMPARE(spec.isValid(), valid);
    // A refused text has to come with an explanation. The remaining columns mean nothing for it,
    // so the test ends here.
    if (!valid) {
        QVERIFY(!spec.errorString().isEmpty());
        return;
    }
    QTEST(spec.host(), "host");
    // QTEST fetches the column by the type of the value it is given. The cast makes that int, as
    // the column was declared.
    QTEST(int(spec.port()), "port");
    QTEST(spec.tls(), "tls");
}

// Input arrives in pieces that have nothing to do with the lines. The reader must join them,
// accept a bare LF as a line end, and keep an unfinished line for the next feed.
void TestProtocolParts::lineReaderSplitsLines()
{
    LineReader reader;
    QCOMPARE(reader.feed("220 hel"), LineReader::Status::Ok);
    QVERIFY(!reader.hasLine());
    // This piece finishes "220 hello", brings "230 a" and an empty line, and leaves "331" waiting
    // for its end.
    QCOMPARE(reader.feed("lo\r\n230 a\n\r\n331"), LineReader::Status::Ok);
    QCOMPARE(reader.takeLine(), QByteArray("220 hello"));
    QCOMPARE(reader.takeLine(), QByteArray("230 a"));
    // An empty result is a real, empty line here. Only hasLine can tell it from having no line at
    // all.
    QCOMPARE(reader.takeLine(), QByteArray());
    QVERIFY(!reader.hasLine());
    // The CR and the LF come in separate feeds. The CR must neither end the line nor stay in it.
    QCOMPARE(reader.feed(" x\r"), LineReader::Status::Ok);
    QCOMPARE(reader.feed("\n"), LineReader::Status::Ok);
    QCOMPARE(reader.takeLine(), QByteArray("331 x"));
}

// The reader under test allows 64 bytes for a line and 1000 for an exchange. The rows sit right at
// these bounds: 64 bytes pass and 65 do not, with the CR LF not counted.
void TestProtocolParts::lineReaderBounds_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("startExchangeBetween");
    QTest::addColumn<int>("expected");
    const QByteArray line50 = QByteArray(48, 'a') + "\r\n";
    QTest::newRow("line at the bound") << QList<QByteArray>{QByteArray(64, 'x') + "\r\n"} << false
                                       << int(LineReader::Status::Ok);
    QTest::newRow("line over the bound") << QList<QByteArray>{QByteArray(65, 'x') + "\r\n"} << false
                                         << int(LineReader::Status::LineTooLong);
    // 80 bytes without a line end. The bound has to hold for unfinished lines too, or a server
    // could fill the memory by never ending one.
    QTest::newRow("unended line over the bound, in pieces")
        << QList<QByteArray>{QByteArray(40, 'x'), QByteArray(40, 'x')} << false << int(LineReader::Status::LineTooLong);
    // 21 lines of 50 bytes are 1050, over the 1000 allowed; 20 lines would come to exactly 1000.
    QTest::newRow("flood within one exchange") << QList<QByteArray>(21, line50) << false << int(LineReader::Status::Flood);
    // startExchange sets the total back, so each exchange counts only its own 50 bytes and a long
    // session is no flood.
    QTest::newRow("same bytes over many exchanges") << QList<QByteArray>(21, line50) << true
                                                    << int(LineReader::Status::Ok);
}

void TestProtocolParts::lineReaderBounds()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, startExchangeBetween);
    QFETCH(int, expected);
    LineReader reader(64, 1000);
    LineReader::Status status = LineReader::Status::Ok;
    for (const QByteArray &chunk : chunks) {
        if (startExchangeBetween)
            reader.startExchange();
        status = reader.feed(chunk);
        // The lines are taken out at once, so the flood bound has to count what was received and
        // not what is still waiting.
        while (reader.hasLine())
            reader.takeLine();
        if (status != LineReader::Status::Ok)
            break;
    }
    QCOMPARE(int(status), expected);
    // After an error nothing more is taken until clear().
    if (status != LineReader::Status::Ok) {
        // The status sticks: even a good line gets the same error back, so input behind a broken
        // line can't be taken for a reply.
        QCOMPARE(reader.feed("ok\r\n"), status);
        reader.clear();
        QCOMPARE(reader.feed("ok\r\n"), LineReader::Status::Ok);
        QCOMPARE(reader.takeLine(), QByteArray("ok"));
    }
}

// A reply that opens with "code-" goes on until a line with the same code that is followed by a
// blank or by nothing. The rows try what could be mistaken for that end.
void TestProtocolParts::ftpReplies_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<int>("code");     // -1: malformed
    QTest::addColumn<int>("lineCount"); // lines taken into the reply
    QTest::newRow("single") << QList<QByteArray>{"200 OK"} << 200 << 1;
    QTest::newRow("code alone") << QList<QByteArray>{"200"} << 200 << 1;
    QTest::newRow("multi-line") << QList<QByteArray>{"230-Hello", "230-again", "230 Done"} << 230 << 3;
    // "230 not the end" has the form of a last line, but the reply began with 220, so it is just
    // text.
    QTest::newRow("other codes inside") << QList<QByteArray>{"220-Hi", "230 not the end", "  text", "220 End"} << 220 << 4;
    // The code is the right one, but the hyphen behind it says that more is to come.
    QTest::newRow("same code with hyphen inside")
        << QList<QByteArray>{"211-Features", "211-still going", "211 End"} << 211 << 3;
    QTest::newRow("end line without text") << QList<QByteArray>{"226-Bye", "226"} << 226 << 2;
    QTest::newRow("not a code") << QList<QByteArray>{"hello"} << -1 << 0;
    // FTP reply codes begin with a digit from 1 to 5.
    QTest::newRow("code out of range") << QList<QByteArray>{"600 what"} << -1 << 0;
    QTest::newRow("no separator") << QList<QByteArray>{"200OK"} << -1 << 0;
}

void TestProtocolParts::ftpReplies()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, code);
    QFETCH(int, lineCount);
    FtpReplyAssembler assembler;
    FtpReplyAssembler::Result result = FtpReplyAssembler::Result::NeedMore;
    // Declared outside the loop because the checks below need the index of the line that completed
    // the reply.
    int i = 0;
    for (; i < lines.size(); ++i) {
        result = assembler.addLine(lines.at(i));
        if (result != FtpReplyAssembler::Result::NeedMore)
            break;
        // After the last line NeedMore is a failure: no row has an unfinished reply.
        QVERIFY(i < lines.size() - 1);
    }
    if (code < 0) {
        QCOMPARE(result, FtpReplyAssembler::Result::Malformed);
        return;
    }
    QCOMPARE(result, FtpReplyAssembler::Result::Complete);
    // The reply must end on the expected line and not before. For "multi-line" the loop stops at
    // index 2, the third of three lines.
    QCOMPARE(i, lineCount - 1);
    const FtpReply reply = assembler.takeReply();
    QCOMPARE(reply.code, code);
    QCOMPARE(reply.lines.size(), lineCount);
    QCOMPARE(reply.lastLine(), lines.at(lineCount - 1));
}

// PASV gives the port as its last two numbers, the first of them times 256: 195 * 256 + 80 =
// 50000. EPSV gives it as one number between delimiters.
void TestProtocolParts::passiveReplies_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("port"); // 0: refused
    QTest::newRow("PASV") << QByteArray("227 Entering Passive Mode (127,0,0,1,195,80)") << false << 50000;
    QTest::newRow("PASV without parentheses") << QByteArray("227 =10,1,2,3,4,1") << false << 1025;
    // The parser returns nothing but the port, so a foreign address in the reply is accepted and
    // has no effect.
    QTest::newRow("PASV foreign address, same port") << QByteArray("227 (10,9,8,7,0,21)") << false << 21;
    // Unchecked, 256 * 256 + 1 = 65537 would wrap around to port 1.
    QTest::newRow("PASV number over 255") << QByteArray("227 (127,0,0,1,256,1)") << false << 0;
    QTest::newRow("PASV port 0") << QByteArray("227 (127,0,0,1,0,0)") << false << 0;
    QTest::newRow("PASV too few numbers") << QByteArray("227 (127,0,0,1,4)") << false << 0;
    QTest::newRow("EPSV") << QByteArray("229 Entering Extended Passive Mode (|||6446|)") << true << 6446;
    QTest::newRow("EPSV other delimiter") << QByteArray("229 ok (!!!2121!)") << true << 2121;
    QTest::newRow("EPSV mixed delimiters") << QByteArray("229 ok (|!|2121|)") << true << 0;
    // Cut down to 16 bits, 70000 would become 4464, a port that the server never named.
    QTest::newRow("EPSV port too big") << QByteArray("229 ok (|||70000|)") << true << 0;
    // The protocol and address fields have to be empty in a reply to EPSV.
    QTest::newRow("EPSV with address") << QByteArray("229 ok (|1|10.0.0.1|21|)") << true << 0;
}

void TestProtocolParts::passiveReplies()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, extended);
    QFETCH(int, port);
    const std::optional<quint16> parsed = extended ? parseEpsvPort(line) : parsePasvPort(line);
    // No reply can name port 0, so the column can use 0 for "refused".
    QCOMPARE(parsed.has_value(), port != 0);
    if (parsed)
        QCOMPARE(int(*parsed), port);
}

// Only CR, LF and NUL make a field unsafe. Blanks, letters outside ASCII and an empty field have
// to pass.
void TestProtocolParts::unsafeFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << QStringLiteral("user name") << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("non-ASCII") << QStringLiteral("Jürgen") << true;
    QTest::newRow("CR") << QStringLiteral("a\rb") << false;
    QTest::newRow("LF") << QStringLiteral("a\nb") << false;
    QTest::newRow("NUL") << QString(QChar(0)) << false;
}

void TestProtocolParts::unsafeFields()
{
    QFETCH(QString, field);
    QTEST(ProtocolText::isSafeField(field), "safe");
}

void TestProtocolParts::redaction()
{
    QCOMPARE(ProtocolText::redacted(QStringLiteral("530 pw abc123 wrong, abc123"), QStringLiteral("abc123")),
             QStringLiteral("530 pw ******** wrong, ********"));
    // With no secret set there is nothing to mask. An empty search text would otherwise match
    // between any two characters.
    QCOMPARE(ProtocolText::redacted(QStringLiteral("230 ok"), QString()), QStringLiteral("230 ok"));
    QCOMPARE(ProtocolText::displayText("226 a\tb\x01"), QStringLiteral("226 a?b?"));
}

// A secret is masked only where it stands by itself. If it begins or ends with a letter or digit,
// no letter or digit may adjoin it there; this keeps a short password from tearing up every word
// that contains it.
void TestProtocolParts::masking_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("shown");
    const QString mask = QStringLiteral("********");
    QTest::newRow("inside words") << "150 About to open data connection." << "p"
                                  << "150 About to open data connection.";
    // Masking this 9 would destroy the number 195, and with it the port that the reply gives.
    QTest::newRow("inside a number") << "227 Entering Passive Mode (127,0,0,1,195,80)" << "9"
                                     << "227 Entering Passive Mode (127,0,0,1,195,80)";
    QTest::newRow("word of its own") << "530 Password p rejected" << "p" << "530 Password " + mask + " rejected";
    QTest::newRow("at both ends") << "abc123 and abc123" << "abc123" << mask + " and " + mask;
    QTest::newRow("quoted") << "530 Password 'Very$ecret7' is wrong" << "Very$ecret7"
                            << "530 Password '" + mask + "' is wrong";
    QTest::newRow("after a colon, before a full stop") << "530 pass:abc123." << "abc123" << "530 pass:" + mask + ".";
    // The secret's own edges are punctuation here, so the "x" right before it does not make it
    // part of a word.
    QTest::newRow("punctuation at its edges") << "530 x!pw! y" << "!pw!" << "530 x" + mask + " y";
    QTest::newRow("punctuation edge next to a letter") << "530 a!pw, b" << "!pw" << "530 a" + mask + ", b";
    // The "ü" counts as a letter, so "rgen" is inside a word. A test for ASCII letters alone would
    // mask it.
    QTest::newRow("non-ASCII letters join") << "530 Jürgen" << "rgen" << "530 Jürgen";
    QTest::newRow("no secret") << "230 ok" << "" << "230 ok";
}

void TestProtocolParts::masking()
{
    QFETCH(QString, text);
    QFETCH(QString, secret);
    QTEST(ProtocolText::redacted(text, secret), "shown");
}

// Both ranges of control characters in full, then their nearest harmless neighbours: 0x20 after
// C0, 0x7e before DEL and 0xa0 after C1.
void TestProtocolParts::controlCharacters_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("masked");
    for (int c = 0x00; c <= 0x1f; ++c)
        QTest::addRow("C0 U+%04X", c) << c << true;
    QTest::addRow("DEL") << 0x7f << true;
    // C1: U+009B is a terminal's escape (CSI) on some terminals.
    for (int c = 0x80; c <= 0x9f; ++c)
        QTest::addRow("C1 U+%04X", c) << c << true;
    QTest::addRow("blank") << 0x20 << false;
    QTest::addRow("tilde") << 0x7e << false;
    QTest::addRow("no-break space") << 0xa0 << false;
    QTest::addRow("e acute") << 0xe9 << false;
    QTest::addRow("euro sign") << 0x20ac << false;
}

void TestProtocolParts::controlCharacters()
{
    QFETCH(int, code);
    QFETCH(bool, masked);
    const QString character = QChar(char16_t(code));
    // The line holds UTF-8, so U+009B arrives as the two bytes C2 9B and yet must give a single
    // "?". The euro sign is E2 82 AC, with a byte from the C1 range in it. Both work only if the
    // text is decoded before it is checked.
    const QByteArray line = "200 a" + character.toUtf8() + "b";
    QCOMPARE(ProtocolText::displayText(line), QStringLiteral("200 a") + (masked ? QStringLiteral("?") : character)
                                                   + QStringLiteral("b"));
}

namespace {

// Connects, waits for the logon to be allowed, then destroys the client
// with the connection still open.
template<typename Client>
void dropWhileConnected(const ScriptedServer &server)
{
    // Held by pointer so that the client can be destroyed at a chosen moment, while the connection
    // is still up.
    auto client = std::make_unique<Client>();
    QVERIFY(client->connectToHost(server.hostPort()));
    QTRY_COMPARE(client->protocolState(), ProtocolState::Authorization);
    client.reset();
}

} // namespace

void TestProtocolParts::droppedWhileConnected_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QByteArray>("greeting");
    QTest::newRow("FTP") << QStringLiteral("ftp") << QByteArray("220 ready\r\n");
    QTest::newRow("POP3") << QStringLiteral("pop") << QByteArray("+OK ready\r\n");
}

// Destroying a client must close its connection without a crash and without a farewell. The script
// has no rules, since no command is expected.
void TestProtocolParts::droppedWhileConnected()
{
    QFETCH(QString, component);
    QFETCH(QByteArray, greeting);
    ScriptedServer server(greeting, {});
    if (component == QLatin1String("ftp"))
        dropWhileConnected<QtFtpClient>(server);
    else
        dropWhileConnected<QtPopClient>(server);
    // The helper's checks return only from the helper, so its failure is looked up before the
    // server is judged.
    if (QTest::currentTestFailed())
        return;
    // The connection is dropped, not logged off.
    QTRY_VERIFY(server.controlClosed);
    // Not even a QUIT was sent.
    QVERIFY(server.transcript.isEmpty());
}

namespace {

// One connection to the end, then the next one: right after its connect
// the client holds no reply text.
template<typename Client>
void connectTwice(const ScriptedServer &first, const ScriptedServer &second, const QString &greeting,
                  const QString &goodbye)
{
    Client client;
    QVERIFY(client.connectToHost(first.hostPort()));
    QTRY_COMPARE(client.protocolState(), ProtocolState::Authorization);
    client.quit();
    QTRY_VERIFY(client.isIdle());
    // The goodbye stays readable after the connection has ended. That makes the check after the
    // next connect worth something, because there is a text to be cleared.
    QCOMPARE(client.lastReply(), goodbye);
    QVERIFY(client.connectToHost(second.hostPort()));
    // Checked before the event loop runs again, so the second greeting can't have arrived and the
    // reply must be empty.
    QCOMPARE(client.lastReply(), QString());
    QTRY_COMPARE(client.protocolState(), ProtocolState::Authorization);
    QCOMPARE(client.lastReply(), greeting);
}

} // namespace

void TestProtocolParts::newConnectionStartsWithoutReply_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("goodbye");
    QTest::newRow("FTP") << QStringLiteral("ftp") << QByteArray("220 ready\r\n") << QByteArray("221 bye\r\n");
    QTest::newRow("POP3") << QStringLiteral("pop") << QByteArray("+OK ready\r\n") << QByteArray("+OK bye\r\n");
}

// Two servers with the same greeting. The first has a goodbye to its QUIT; the second needs no
// rule, because the client is destroyed while still connected to it.
void TestProtocolParts::newConnectionStartsWithoutReply()
{
    QFETCH(QString, component);
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, goodbye);
    ScriptedServer first(greeting, {ScriptedServer::Rule{goodbye}});
    ScriptedServer second(greeting, {});
    // The replies are kept without their line end, so it is trimmed off for the comparison.
    const QString hello = QString::fromLatin1(greeting.trimmed());
    const QString bye = QString::fromLatin1(goodbye.trimmed());
    if (component == QLatin1String("ftp"))
        connectTwice<QtFtpClient>(first, second, hello, bye);
    else
        connectTwice<QtPopClient>(first, second, hello, bye);
}

namespace {

// A whole session; its state notices once it is over.
template<typename Client>
void sessionStates(const ScriptedServer &server, QStringList *states)
{
    Client client;
    NoticeRecorder notices(&client);
    QVERIFY(client.connectToHost(server.hostPort()));
    QTRY_COMPARE(client.protocolState(), ProtocolState::Authorization);
    client.quit();
    QTRY_VERIFY(client.isIdle());
    // Idle comes before the last notices are delivered. "protocol 0" follows the final state
    // notice, so once it is here the list of states is complete.
    QTRY_VERIFY(notices.contains(QStringLiteral("protocol 0")));
    *states = notices.matching(QStringLiteral("state"));
}

} // namespace

namespace {

// The secret is set before the connect; the greeting and a refusal right
// after it both echo it.
template<typename Client>
void echoedSecret(const ScriptedServer &server, const QString &secret, QString *greeting, QString *error)
{
    Client client;
    NoticeRecorder notices(&client);
    // Only with the secret known this early can the greeting be masked, as it arrives before any
    // authenticate call.
    client.setSecret(secret);
    QVERIFY(client.connectToHost(server.hostPort()));
    QTRY_COMPARE(client.protocolState(), ProtocolState::Authorization);
    *greeting = client.lastReply();
    // The greeting was copied out just before this call, because the reply to the first command
    // takes its place in lastReply.
    QVERIFY(client.authenticate(QStringLiteral("u"), secret));
    QTRY_VERIFY(!notices.errors().isEmpty());
    *error = notices.errors().first();
}

} // namespace

// The comma in each greeting is needed: the test uses it to find where the echoed secret begins.
void TestProtocolParts::greetingEchoingTheSecretIsMasked_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("refusal");
    QTest::newRow("FTP") << QStringLiteral("ftp") << QByteArray("220 welcome, Echo-Me-7\r\n")
                         << QByteArray("530 Echo-Me-7 no\r\n");
    QTest::newRow("POP3") << QStringLiteral("pop") << QByteArray("+OK welcome, Echo-Me-7\r\n")
                          << QByteArray("-ERR Echo-Me-7 no\r\n");
}

void TestProtocolParts::greetingEchoingTheSecretIsMasked()
{
    QFETCH(QString, component);
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, refusal);
    const QString secret = QStringLiteral("Echo-Me-7");
    // The same refusal waits for the first and for the second command, so the error quotes the
    // secret wherever in the logon the client gives up.
    ScriptedServer server(greeting, {ScriptedServer::Rule{refusal}, ScriptedServer::Rule{refusal}});
    QString shown;
    QString error;
    if (component == QLatin1String("ftp"))
        echoedSecret<QtFtpClient>(server, secret, &shown, &error);
    else
        echoedSecret<QtPopClient>(server, secret, &shown, &error);
    if (QTest::currentTestFailed())
        return;
    // Everything up to the comma and the blank behind it, then the mask. In the FTP greeting the
    // comma is at index 11, so the first 13 characters are kept: "220 welcome, ".
    QCOMPARE(shown, QString::fromLatin1(greeting.left(greeting.indexOf(',') + 2)) + QStringLiteral("********"));
    QVERIFY2(!error.contains(secret), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("********")), qPrintable(error));
}

void TestProtocolParts::stateNoticesCarryTheirState_data()
{
    // The sessions need the same three columns, so the table is borrowed. A change to it there
    // changes this test as well.
    newConnectionStartsWithoutReply_data();
}

// The full list is compared, so a repeated, missing or late state would show. A notice that read
// the client's current state on delivery, instead of carrying its own, could name a later one
// twice.
void TestProtocolParts::stateNoticesCarryTheirState()
{
    QFETCH(QString, component);
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, goodbye);
    ScriptedServer server(greeting, {ScriptedServer::Rule{goodbye}});
    QStringList states;
    if (component == QLatin1String("ftp"))
        sessionStates<QtFtpClient>(server, &states);
    else
        sessionStates<QtPopClient>(server, &states);
    if (QTest::currentTestFailed())
        return;
    // Resolving, connecting, connected, closing, disconnected: each change
    // once, with the state it changed to.
    QCOMPARE(states, (QStringList{"state 1", "state 3", "state 4", "state 5", "state 6"}));
}

// As sockets are used, the tests need an event loop, but nothing of the GUI.
QTEST_GUILESS_MAIN(TestProtocolParts)
#include "tst_protocolparts.moc"
