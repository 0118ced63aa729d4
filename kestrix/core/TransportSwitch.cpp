#include "TransportSwitch.h"

#include "PublishKinds.h"

TransportSwitch::TransportSwitch(QObject *parent)
    : FtpClient(parent)
{
}

TransportSwitch::~TransportSwitch() = default;

void TransportSwitch::addKind(const QStringList &prefixes, Factory factory)
{
    auto kind = std::make_unique<Kind>();
    kind->prefixes = prefixes;
    kind->factory = std::move(factory);
    m_kinds.push_back(std::move(kind));
}

TransportSwitch::Kind *TransportSwitch::kindFor(const QString &host)
{
    const QString text = host.trimmed();
    const int scheme = PublishKinds::schemeLength(text);
    for (const auto &kind : m_kinds) {
        for (const QString &prefix : kind->prefixes) {
            if (prefix.isEmpty() ? scheme == 0 : text.startsWith(prefix, Qt::CaseInsensitive))
                return kind.get();
        }
    }
    return nullptr;
}

FtpClient *TransportSwitch::clientOf(Kind &kind)
{
    if (!kind.client) {
        kind.client = kind.factory();
        forwardNotices(kind.client.get());
    }
    return kind.client.get();
}

void TransportSwitch::forwardNotices(FtpClient *client)
{
    // A kind that is no longer the current one has nothing to say to the
    // run: a late notice of an abandoned connection is dropped.
    connect(client, &FtpClient::error, this, [this, client](int n, const QString &d) {
        if (client == m_current)
            emit error(n, d);
    });
    connect(client, &FtpClient::stateChanged, this, [this, client](int s) {
        if (client == m_current)
            emit stateChanged(s);
    });
    connect(client, &FtpClient::protocolStateChanged, this, [this, client](int s) {
        if (client == m_current)
            emit protocolStateChanged(s);
    });
    connect(client, &FtpClient::logonComplete, this, [this, client] {
        if (client == m_current)
            emit logonComplete();
    });
    connect(client, &FtpClient::transferProgress, this, [this, client](int s, qint64 b) {
        if (client == m_current)
            emit transferProgress(s, b);
    });
}

FtpClient *TransportSwitch::current() const
{
    if (!m_current && !m_kinds.empty()) {
        auto *self = const_cast<TransportSwitch *>(this);
        self->m_current = self->clientOf(*m_kinds.front());
    }
    return m_current;
}

ConnectionState TransportSwitch::connectionState() const
{
    FtpClient *c = current();
    return c ? c->connectionState() : ConnectionState::Disconnected;
}

ProtocolState TransportSwitch::protocolState() const
{
    FtpClient *c = current();
    return c ? c->protocolState() : ProtocolState::Base;
}

bool TransportSwitch::isBusy() const
{
    FtpClient *c = current();
    return c && c->isBusy();
}

QString TransportSwitch::lastReply() const
{
    FtpClient *c = current();
    return c ? c->lastReply() : QString();
}

QString TransportSwitch::connectionStateText() const
{
    FtpClient *c = current();
    return c ? c->connectionStateText() : connectionStateName(ConnectionState::Disconnected);
}

QString TransportSwitch::kindName() const
{
    FtpClient *c = current();
    return c ? c->kindName() : FtpClient::kindName();
}

CallResult TransportSwitch::connectToHost(const QString &host)
{
    const QString secret = m_secret;
    const bool secretSet = m_secretSet;
    m_secret.clear();
    m_secretSet = false;
    FtpClient *now = current();
    if (now && !now->isIdle())
        return now->connectToHost(host); // refused by the kind in use, as it always was
    Kind *kind = kindFor(host);
    if (!kind) {
        // Said as the FTP client says it of a scheme it does not know.
        return CallResult::failure(ComponentError::InvalidArgument,
                                   QStringLiteral("Unsupported scheme in host \"%1\"")
                                       .arg(host.left(host.indexOf(QLatin1String("://")))));
    }
    m_current = clientOf(*kind);
    if (secretSet)
        m_current->setSecret(secret);
    // Every kind hears of the key file and the CA file, so a kind never
    // logs on with those of an earlier link; each uses what it knows.
    m_current->setKeyFile(m_keyFile);
    m_current->setCaFile(m_caFile);
    return m_current->connectToHost(host);
}

void TransportSwitch::setCaFile(const QString &path)
{
    m_caFile = path;
}

void TransportSwitch::setKeyFile(const QString &path)
{
    m_keyFile = path;
}

void TransportSwitch::setSecret(const QString &password)
{
    m_secret = password;
    m_secretSet = true;
}

CallResult TransportSwitch::authenticate(const QString &user, const QString &password)
{
    return current()->authenticate(user, password);
}

CallResult TransportSwitch::putFile(const QString &localPath, const QString &remoteName)
{
    return current()->putFile(localPath, remoteName);
}

void TransportSwitch::quit()
{
    if (FtpClient *c = current())
        c->quit();
}

void TransportSwitch::cancel()
{
    if (FtpClient *c = current())
        c->cancel();
}
