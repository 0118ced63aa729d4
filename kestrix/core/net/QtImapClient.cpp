#include "QtImapClient.h"

#include "ProtocolText.h"

#include "common/ByteText.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// Where the folder begins: the first "/" behind the scheme.
qsizetype folderSlash(const QString &hostField)
{
    const qsizetype scheme = hostField.indexOf(QStringLiteral("://"));
    return hostField.indexOf(QLatin1Char('/'), scheme < 0 ? 0 : scheme + 3);
}

} // namespace

QtImapClient::QtImapClient(QObject *parent)
    : LineProtocolClient(parent, HostSchemes::ImapPort, schemes(), MaxLineLength,
                         QStringLiteral("Server sent too much without being asked"), MaxExchangeBytes)
{
}

QList<HostScheme> QtImapClient::schemes()
{
    return HostSchemes::imap();
}

QString QtImapClient::hostPart(const QString &hostField)
{
    const qsizetype slash = folderSlash(hostField);
    return slash < 0 ? hostField : hostField.left(slash);
}

QString QtImapClient::folderPart(const QString &hostField)
{
    const qsizetype slash = folderSlash(hostField);
    const QString folder = slash < 0 ? QString() : hostField.mid(slash + 1);
    return folder.isEmpty() ? defaultFolder() : folder;
}

CallResult QtImapClient::connectToHost(const QString &host)
{
    const QString folder = folderPart(host);
    if (!ProtocolText::isSafeField(folder))
        return CallResult::failure(ComponentError::InvalidArgument,
                                   QStringLiteral("Folder name contains a line break or NUL"));
    if (connectionState() == ConnectionState::Disconnected)
        m_folder = folder;
    return LineProtocolClient::connectToHost(hostPart(host));
}

void QtImapClient::beginSession()
{
    m_assembler.clear();
    m_step = Step::Greeting;
    m_tag.clear();
    m_pieces.clear();
    m_capabilities.clear();
    m_status.reset();
    m_found.reset();
    m_news.reset();
    m_messageCount = 0;
    m_renewWanted = false;
    m_fetched.clear();
}

void QtImapClient::send(Step next, const QByteArray &command, const QList<QByteArray> &arguments,
                        const QByteArray &tail)
{
    m_step = next;
    m_tag = "K" + QByteArray::number(++m_tagNumber);
    // Each argument as a quoted string, or as a literal the server asks
    // for with "+" when it holds bytes a quoted string cannot.
    m_pieces.clear();
    QByteArray piece = m_tag + ' ' + command;
    for (const QByteArray &argument : arguments) {
        if (const std::optional<QByteArray> quoted = ImapReply::quoted(argument)) {
            piece += ' ' + *quoted;
            continue;
        }
        piece += " {" + QByteArray::number(argument.size()) + '}';
        m_pieces.append(piece);
        piece = argument;
    }
    m_pieces.append(piece + tail);
    sendNextPiece();
}

void QtImapClient::sendNextPiece()
{
    if (!m_pieces.isEmpty())
        sendLine(m_pieces.takeFirst());
}

void QtImapClient::startLogon(const QString &user)
{
    send(Step::Login, "LOGIN", {ByteText::encode(user), ByteText::encode(password())});
}

QByteArray QtImapClient::quitCommand()
{
    // An IDLE under way ends before anything else is said.
    const bool idling = m_step == Step::Idling || m_step == Step::IdleStart;
    m_step = Step::Logout;
    m_pieces.clear();
    m_tag = "K" + QByteArray::number(++m_tagNumber);
    return (idling ? QByteArrayLiteral("DONE\r\n") : QByteArray()) + m_tag + " LOGOUT";
}

void QtImapClient::lineReceived(const QByteArray &line)
{
    switch (m_assembler.feed(line)) {
    case ImapReply::Assembler::Status::NeedMore:
        return;
    case ImapReply::Assembler::Status::LiteralTooLarge:
        failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server announced a literal too large"));
        return;
    case ImapReply::Assembler::Status::TooManyLiterals:
        failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server sent too many literals"));
        return;
    case ImapReply::Assembler::Status::Complete:
        break;
    }
    const ImapReply::Response response = m_assembler.take();
    // The line as shown: the response's first line, literals left out.
    keepReply(line.size() > 512 ? line.left(512) : line);
    responseReceived(response);
}

void QtImapClient::responseReceived(const ImapReply::Response &response)
{
    const QString text = lastReply();
    if (isQuitting()) {
        if (response.kind == ImapReply::Kind::Tagged && response.tag == m_tag)
            quitAnswered();
        return;
    }
    switch (response.kind) {
    case ImapReply::Kind::Malformed:
        failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server sent a malformed reply: ") + text);
        return;
    case ImapReply::Kind::Untagged:
        untaggedReceived(response);
        return;
    case ImapReply::Kind::Continuation:
        if (m_step == Step::IdleStart) {
            m_step = Step::Idling;
            setBusy(false);
            post([this] { emit idleStarted(); });
        } else if (!m_pieces.isEmpty()) {
            sendNextPiece();
        } else if (m_step != Step::Idling) {
            failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server asked for more unasked: ") + text);
        }
        return;
    case ImapReply::Kind::Tagged:
        if (response.tag != m_tag || m_step == Step::Idle) {
            failConnection(ComponentError::ProtocolViolation,
                           QStringLiteral("Server answered a command never sent: ") + text);
            return;
        }
        completed(response, text);
        return;
    }
}

void QtImapClient::untaggedReceived(const ImapReply::Response &response)
{
    const QString text = lastReply();
    if (response.condition == ImapReply::Condition::Bye) {
        failConnection(m_step == Step::Greeting ? ComponentError::ServerRefused : ComponentError::ConnectionLost,
                       QStringLiteral("Server ended the session: ") + text);
        return;
    }
    if (m_step == Step::Greeting) {
        if (response.condition != ImapReply::Condition::Ok && response.condition != ImapReply::Condition::Preauth) {
            failConnection(ComponentError::ServerRefused, text);
            return;
        }
        setBusy(true);
        if (tlsMode() == TlsMode::Explicit)
            send(Step::StartTls, "STARTTLS");
        else
            send(Step::Capability, "CAPABILITY");
        return;
    }
    if (response.condition != ImapReply::Condition::None)
        return; // a notice ("* OK [ALERT] ..."), nothing to act on
    if (const QList<QByteArray> caps = ImapReply::capabilities(response.text); !caps.isEmpty()) {
        m_capabilities = caps;
    } else if (const auto status = ImapReply::folderStatus(response.text)) {
        m_status = status;
    } else if (const auto found = ImapReply::searchResult(response.text)) {
        m_found = found;
    } else if (m_step == Step::Fetch && !response.literals.isEmpty()) {
        if (const auto uid = ImapReply::fetchUid(response.text); uid && m_fetched.size() < MaxSenders)
            m_fetched.append({*uid, MailHeader::parse(response.literals.first())});
    } else if (m_step == Step::Idling && ImapReply::existsCount(response.text)) {
        post([this] { emit mailArrived(); });
    }
}

void QtImapClient::completed(const ImapReply::Response &response, const QString &text)
{
    const bool ok = response.condition == ImapReply::Condition::Ok;
    if (const QList<QByteArray> caps = ImapReply::capabilities(response.text); !caps.isEmpty())
        m_capabilities = caps;
    switch (m_step) {
    case Step::StartTls:
        if (!ok) {
            failConnection(ComponentError::Tls, QStringLiteral("Server refused STARTTLS: ") + text);
            return;
        }
        // What came behind the answer was sent before the handshake, where
        // anyone on the path could have put it: startTls() ends the
        // connection for it.
        m_step = Step::TlsHandshake;
        startTls();
        return;
    case Step::Capability:
        if (!ok) {
            failConnection(ComponentError::ServerRefused, text);
            return;
        }
        m_step = Step::Idle;
        setBusy(false);
        setProtocolState(ProtocolState::Authorization);
        return;
    case Step::Login:
        if (!ok) {
            commandFailed(text);
            return;
        }
        setProtocolState(ProtocolState::Transaction);
        if (m_idleMode)
            send(Step::Select, "SELECT", {folderArgument()});
        else
            send(Step::Status, "STATUS", {folderArgument()}, " (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)");
        return;
    case Step::Status:
        if (!ok) {
            commandFailed(text);
            return;
        }
        statusRead();
        return;
    case Step::Examine:
        if (!ok) {
            commandFailed(text);
            return;
        }
        m_found.reset();
        send(Step::Search, "UID SEARCH UNSEEN UID " + QByteArray::number(m_lastMark.uidNext) + ":*");
        return;
    case Step::Search: {
        if (!ok || !m_found) {
            commandFailed(ok ? QStringLiteral("Server sent no search result: ") + text : text);
            return;
        }
        // "n:*" always takes in the highest UID, even one below n.
        QList<quint32> arrived;
        for (const quint32 uid : *m_found) {
            if (uid >= m_lastMark.uidNext)
                arrived.append(uid);
        }
        if (m_news)
            m_news->newMessages = int(arrived.size());
        if (!m_wantSenders || arrived.isEmpty()) {
            countReady(int(arrived.size()));
            return;
        }
        std::sort(arrived.begin(), arrived.end(), std::greater<>());
        QByteArray set;
        for (qsizetype i = 0; i < arrived.size() && i < MaxSenders; ++i)
            set += (set.isEmpty() ? "" : ",") + QByteArray::number(arrived[i]);
        m_fetched.clear();
        // PEEK: reading who wrote leaves the mail unseen.
        send(Step::Fetch, "UID FETCH " + set + " (BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])");
        return;
    }
    case Step::Fetch: {
        // Who wrote is an extra: a refusal still leaves the count.
        std::sort(m_fetched.begin(), m_fetched.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        if (m_news) {
            for (const auto &[uid, header] : m_fetched)
                m_news->newest.append(header);
        }
        countReady(m_news ? m_news->newMessages : 0);
        return;
    }
    case Step::Select:
        if (!ok) {
            commandFailed(text);
            return;
        }
        if (!m_capabilities.contains("IDLE")) {
            m_step = Step::Idle;
            setBusy(false);
            post([this] { emit idleUnsupported(); });
            return;
        }
        send(Step::IdleStart, "IDLE");
        return;
    case Step::IdleStart:
        // IDLE refused before it began.
        m_step = Step::Idle;
        setBusy(false);
        post([this] { emit idleUnsupported(); });
        return;
    case Step::IdleDone:
        if (!ok) {
            commandFailed(text);
            return;
        }
        send(Step::IdleStart, "IDLE");
        return;
    case Step::Idle:
    case Step::Greeting:
    case Step::TlsHandshake:
    case Step::Idling:
    case Step::Logout:
        return;
    }
}

void QtImapClient::statusRead()
{
    if (!m_status || !m_status->unseen) {
        failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server sent no STATUS for the folder"));
        return;
    }
    const ImapReply::FolderStatus &status = *m_status;
    m_messageCount = int(std::min<quint32>(*status.unseen, std::numeric_limits<int>::max()));
    const MailMark mark{status.uidValidity.value_or(0), status.uidNext.value_or(0)};
    m_news = MailNews{mark, 0, {}};
    // Mail is new when it is unseen and came after the last mark; a folder
    // never seen before, or one whose UIDs were renumbered, announces nothing.
    const bool arrived = m_lastMark.isValid() && mark.isValid() && mark.uidValidity == m_lastMark.uidValidity
        && mark.uidNext > m_lastMark.uidNext && m_messageCount > 0;
    if (!arrived) {
        countReady(0);
        return;
    }
    send(Step::Examine, "EXAMINE", {folderArgument()});
}

void QtImapClient::countReady(int newMessages)
{
    if (m_news)
        m_news->newMessages = newMessages;
    m_step = Step::Idle;
    setBusy(false);
    post([this] { emit messageCountReady(); });
}

void QtImapClient::renewIdle()
{
    if (m_step != Step::Idling)
        return;
    m_step = Step::IdleDone;
    setBusy(true);
    // DONE carries no tag: the IDLE command's tag answers it.
    sendLine("DONE");
}

void QtImapClient::tlsStarted()
{
    send(Step::Capability, "CAPABILITY");
}

void QtImapClient::commandFailed(const QString &description)
{
    m_step = Step::Idle;
    m_pieces.clear();
    setBusy(false);
    notifyError(ComponentError::ServerRefused, description);
}

void QtImapClient::endSession()
{
    m_step = Step::Idle;
    m_pieces.clear();
    m_assembler.clear();
}
