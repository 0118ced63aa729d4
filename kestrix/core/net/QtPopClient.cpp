#include "QtPopClient.h"

#include "PopReply.h"

#include "common/ByteText.h"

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
            m_step = Step::Idle;
            setBusy(false);
            post([this] { emit messageCountReady(); });
        }
        break;
    }
    case Step::Idle:
        break;
    }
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
