#include "CertificateFetcher.h"

#include "core/HostSchemes.h"
#include "DavTarget.h"
#include "HostSpec.h"

#include <QNetworkProxy>

namespace {

// What the greeting and the answer to the upgrade may take at most.
constexpr int MaxTextBytes = 16 * 1024;

QString hostPortOf(const QString &host, quint16 port)
{
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

} // namespace

CertificateFetcher::CertificateFetcher(QObject *parent)
    : QObject(parent)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this,
            [this] { finish(QStringLiteral("no TLS handshake with %1 within %2 s").arg(m_hostPort).arg(TimeLimitMs / 1000)); });
}

CertificateFetcher::~CertificateFetcher()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool CertificateFetcher::fetch(Service service, const QString &hostField, const TlsPolicy &policy)
{
    QString host;
    quint16 port = 0;
    TlsMode tls = TlsMode::None;
    if (service == Service::Publishing && DavTarget::isDavHost(hostField)) {
        const DavTarget target = DavTarget::parse(hostField);
        if (!target.isValid()) {
            m_error = target.errorString();
            return false;
        }
        host = target.host();
        port = target.port();
        tls = target.isSecure() ? TlsMode::Implicit : TlsMode::None;
    } else {
        const bool mailbox = service == Service::Mailbox;
        const HostSpec spec = HostSpec::parse(hostField, mailbox ? HostSchemes::PopPort : HostSchemes::FtpPort,
                                              mailbox ? HostSchemes::pop() : HostSchemes::ftp());
        if (!spec.isValid()) {
            m_error = spec.errorString();
            return false;
        }
        host = spec.host();
        port = spec.port();
        tls = spec.tls();
        if (tls == TlsMode::Explicit)
            m_upgrade = mailbox ? Upgrade::Pop : Upgrade::Ftp;
    }
    m_hostPort = hostPortOf(host, port);
    if (tls == TlsMode::None) {
        m_error = QStringLiteral("%1 is not a TLS server (ftpes://, ftps://, davs://, pop3es://, pop3s://)").arg(hostField);
        return false;
    }
    const QString caProblem = policy.caFileProblem();
    if (!caProblem.isEmpty()) {
        m_error = caProblem;
        return false;
    }
    m_socket = std::make_unique<QSslSocket>();
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setSslConfiguration(policy.clientConfiguration());
    connect(m_socket.get(), &QSslSocket::readyRead, this, &CertificateFetcher::onReadyRead);
    connect(m_socket.get(), &QSslSocket::encrypted, this, &CertificateFetcher::onEncrypted);
    connect(m_socket.get(), &QSslSocket::sslErrors, this, &CertificateFetcher::onSslErrors);
    connect(m_socket.get(), &QSslSocket::errorOccurred, this, &CertificateFetcher::onSocketError);
    m_limit.start(TimeLimitMs);
    if (m_upgrade == Upgrade::None)
        m_socket->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
    return true;
}

void CertificateFetcher::onReadyRead()
{
    if (m_upgrade == Upgrade::None || m_socket->isEncrypted())
        return;
    m_received += m_socket->read(MaxTextBytes);
    if (m_received.size() > MaxTextBytes) {
        finish(QStringLiteral("%1 sent too much before TLS").arg(m_hostPort));
        return;
    }
    // Complete lines only; the last reply line decides (FTP's "220-" lines
    // go on, "220 " ends the greeting).
    while (true) {
        const int end = m_received.indexOf('\n');
        if (end < 0)
            return;
        const QByteArray line = m_received.left(end).trimmed();
        m_received.remove(0, end + 1);
        if (m_upgrade == Upgrade::Ftp) {
            if (line.size() >= 4 && line.at(3) == '-')
                continue;
            if (!m_upgradeSent && line.startsWith("220")) {
                m_upgradeSent = true;
                m_socket->write("AUTH TLS\r\n");
            } else if (m_upgradeSent && line.startsWith("234")) {
                m_socket->startClientEncryption();
                return;
            } else {
                finish(QStringLiteral("%1 refused TLS: %2").arg(m_hostPort, QString::fromUtf8(line.left(200))));
                return;
            }
        } else {
            if (!line.startsWith("+OK")) {
                finish(QStringLiteral("%1 refused TLS: %2").arg(m_hostPort, QString::fromUtf8(line.left(200))));
                return;
            }
            if (!m_upgradeSent) {
                m_upgradeSent = true;
                m_socket->write("STLS\r\n");
            } else {
                m_socket->startClientEncryption();
                return;
            }
        }
    }
}

void CertificateFetcher::onSslErrors(const QList<QSslError> &errors)
{
    // Recorded for the user to judge; the handshake goes on only to show
    // the certificate, and the connection closes right after it.
    m_complaints = errors;
    m_socket->ignoreSslErrors();
}

void CertificateFetcher::onEncrypted()
{
    m_certificate = m_socket->peerCertificate();
    finish();
}

void CertificateFetcher::onSocketError()
{
    if (!m_done)
        finish(QStringLiteral("%1: %2").arg(m_hostPort, m_socket->errorString()));
}

void CertificateFetcher::finish(const QString &error)
{
    if (m_done)
        return;
    m_done = true;
    m_error = error;
    m_limit.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    QMetaObject::invokeMethod(this, &CertificateFetcher::finished, Qt::QueuedConnection);
}
