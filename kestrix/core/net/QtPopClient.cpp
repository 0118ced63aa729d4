#include "QtPopClient.h"

#include "PopReply.h"

#include "common/ByteText.h"

#include <utility>

QtPopClient::QtPopClient(QObject *parent)
    : LineProtocolClient(parent, HostSchemes::PopPort, schemes(), MaxLineLength,
                         QStringLiteral("Server sent too much without being asked"))
{
}

QList<HostScheme> QtPopClient::schemes()
{
    return HostSchemes::pop();
}

void QtPopClient::beginSession()
{
    m_messageCount = 0;
    m_header.clear();
    m_statLine.clear();
    m_senders.clear();
    m_step = Step::Greeting;
}

void QtPopClient::startLogon(const QString &user)
{
    send("USER " + ByteText::encode(user), Step::User);
}

void QtPopClient::send(const QByteArray &command, Step next)
{
    m_step = next;
    sendLine(command);
}

void QtPopClient::lineReceived(const QByteArray &line)
{
    // The lines of TOP's answer are the message's, up to the lone dot.
    if (m_step == Step::TopLines && !isQuitting()) {
        headerLine(line);
        return;
    }
    const QString text = keepReply(line);
    const PopReply::Status status = PopReply::status(line);
    const bool ok = status == PopReply::Status::Ok;
    if (status == PopReply::Status::Malformed) {
        if (!isQuitting())
            failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server sent a malformed reply: ") + text);
        return;
    }
    if (isQuitting()) {
        quitAnswered();
        return;
    }

    switch (m_step) {
    case Step::Greeting:
        if (!ok) {
            failConnection(ComponentError::ServerRefused, text);
            return;
        }
        if (tlsMode() == TlsMode::Explicit) {
            setBusy(true);
            send("STLS", Step::Stls);
            return;
        }
        m_step = Step::Idle;
        setProtocolState(ProtocolState::Authorization);
        break;
    case Step::Stls:
        if (!ok) {
            failConnection(ComponentError::Tls, QStringLiteral("Server refused STLS: ") + text);
            return;
        }
        // Whatever else came with the answer was sent before the
        // handshake, where anyone on the path could have put it: it is
        // never read, and startTls() ends the connection for it.
        m_step = Step::TlsHandshake;
        startTls();
        break;
    case Step::TlsHandshake:
        break;
    case Step::User:
        if (ok)
            send("PASS " + ByteText::encode(password()), Step::Pass);
        else
            commandFailed(text);
        break;
    case Step::Pass:
        if (!ok) {
            commandFailed(text);
            return;
        }
        setProtocolState(ProtocolState::Transaction);
        send("STAT", Step::Stat);
        break;
    case Step::Stat: {
        const std::optional<int> count = ok ? PopReply::statCount(line) : std::nullopt;
        if (!ok) {
            commandFailed(text);
        } else if (!count) {
            failConnection(ComponentError::ProtocolViolation, QStringLiteral("Malformed STAT reply: ") + text);
        } else {
            m_messageCount = *count;
            // Who wrote the newest message, for the notification: only
            // when asked and the count rose, so a session is otherwise
            // USER, PASS, STAT, QUIT.
            if (m_wantSenders && m_messageCount > 0 && m_messageCount > m_lastCount) {
                m_statLine = line;
                send("TOP " + QByteArray::number(m_messageCount) + " 0", Step::Top);
            } else {
                countReady();
            }
        }
        break;
    }
    case Step::Top:
        // A server without TOP still gives the count.
        if (ok)
            m_step = Step::TopLines;
        else
            countReady();
        break;
    case Step::TopLines:
        break;
    case Step::Idle:
        break;
    }
}

void QtPopClient::headerLine(const QByteArray &line)
{
    if (line == ".") {
        m_senders = {MailHeader::parse(m_header)};
        m_header.clear();
        countReady();
        return;
    }
    // A line that begins with a dot has one more in front (RFC 1939 3).
    const QByteArray unstuffed = line.startsWith('.') ? line.mid(1) : line;
    if (m_header.size() + unstuffed.size() + 2 <= MaxHeaderBytes)
        m_header += unstuffed + "\r\n";
}

void QtPopClient::countReady()
{
    // What the window shows with the count is STAT's answer, TOP or not.
    if (!m_statLine.isEmpty())
        keepReply(std::exchange(m_statLine, QByteArray()));
    m_step = Step::Idle;
    setBusy(false);
    post([this] { emit messageCountReady(); });
}

void QtPopClient::tlsStarted()
{
    m_step = Step::Idle;
    setBusy(false);
    setProtocolState(ProtocolState::Authorization);
}

void QtPopClient::commandFailed(const QString &description)
{
    m_step = Step::Idle;
    setBusy(false);
    notifyError(ComponentError::ServerRefused, description);
}

void QtPopClient::endSession()
{
    m_step = Step::Idle;
}
