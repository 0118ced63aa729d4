/*
 * Uploads files to a WebDAV folder as a chain of HTTP requests, with one request under way at a
 * time. send() starts a request and notes its purpose in m_step; onFinished() takes the status
 * from the reply and hands it to answered(), which starts the next request or ends the job.
 * Failures go through fail(), which queues the error notice and closes the session. The calls must
 * come in the order connectToHost(), authenticate(), putFile(), which the connection state,
 * protocol state and m_step enforce. Signals are queued, so by the time a listener hears one, the
 * object may already have moved on.
 */
#include "DavClient.h"

#include "ProtocolText.h"

#include <QAuthenticator>
#include <QFile>
#include <QNetworkProxy>
#include <QSslSocket>

#include <utility>

namespace {

const QString Kind = QStringLiteral("WebDAV: ");

// Stricter than "any 2xx": 202 only promises the work, and 207 can carry failures in its body,
// which is dropped unread. 200 counts as a failure too.
bool isSuccess(int status)
{
    return status == 201 || status == 204;
}

// Used only when no HTTP status arrived; with a status, answered() decides instead.
int errorNumberFor(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return ComponentError::ConnectionRefused;
    case QNetworkReply::HostNotFoundError:
        return ComponentError::HostNotFound;
    case QNetworkReply::RemoteHostClosedError:
        return ComponentError::ConnectionLost;
    case QNetworkReply::TimeoutError:
        return ComponentError::Timeout;
    case QNetworkReply::SslHandshakeFailedError:
        return ComponentError::Tls;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolInvalidOperationError:
        return ComponentError::ProtocolViolation;
    default:
        return ComponentError::Network;
    }
}

// A remote name is a path inside the folder: no way out of it.
bool isSafeRemoteName(const QString &name)
{
    if (name.isEmpty() || !ProtocolText::isSafeField(name) || name.startsWith(QLatin1Char('/'))
        || name.endsWith(QLatin1Char('/')))
        return false;
    for (const QString &part : name.split(QLatin1Char('/'))) {
        // An empty part comes from a doubled slash, as in "a//b"; "a/../b" is caught by its middle
        // part.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    // In a URL "?" begins the query and "#" the fragment, so a name with either could address
    // something else.
    return !name.contains(QLatin1Char('?')) && !name.contains(QLatin1Char('#'));
}

} // namespace

DavClient::DavClient(QObject *parent)
    : FtpClient(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    // Straight to the server: a proxy from the environment would carry the
    // log-on through a third party.
    m_manager->setProxy(QNetworkProxy::NoProxy);
    // A redirect comes back as a plain status: a 301 to a PUT fails the upload, and the page is
    // not sent on to another address.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // This signal belongs to the manager, not to one reply, so the slot has to compare the reply
    // it is given with m_reply.
    connect(m_manager, &QNetworkAccessManager::authenticationRequired, this, &DavClient::onAuthenticationRequired);
}

DavClient::~DavClient()
{
    // Done while the members still exist: the reply is a child of the manager and would otherwise
    // outlive them until QObject's destructor runs.
    dropReply();
}

QString DavClient::temporaryName(const QString &remoteName)
{
    // The folder part stays in front, so the copy lies beside its target: "sub/page.html" becomes
    // "sub/.page.html.kestrix-upload". Without a slash lastIndexOf() gives -1, left(0) is empty
    // and mid(0) is the whole name.
    const int slash = remoteName.lastIndexOf(QLatin1Char('/'));
    return remoteName.left(slash + 1) + QLatin1Char('.') + remoteName.mid(slash + 1) + QStringLiteral(".kestrix-upload");
}

CallResult DavClient::connectToHost(const QString &host)
{
    // The secret given for this connection is used by it alone.
    const QString secret = std::exchange(m_secret, QString());
    if (m_connectionState != ConnectionState::Disconnected)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("A connection is already open"));
    const DavTarget target = DavTarget::parse(host);
    if (!target.isValid())
        return CallResult::failure(ComponentError::InvalidArgument, Kind + target.errorString());
    if (target.isSecure() && !QSslSocket::supportsSsl())
        return CallResult::failure(ComponentError::Tls, QStringLiteral("TLS is not available"));
    // Matters to a secure target only; a plain one connects even with a CA file that cannot be
    // used.
    const QString caProblem = m_tls.caFileProblem();
    if (target.isSecure() && !caProblem.isEmpty())
        return CallResult::failure(ComponentError::Tls, caProblem);
    m_target = target;
    m_password = secret;
    m_user.clear();
    m_lastReply.clear();
    m_busy = false;
    // Nothing to ask before the log-on: the connection is opened now, for
    // the log-on's request to find; whether a server is there shows then.
    if (target.isSecure())
        m_manager->connectToHostEncrypted(target.host(), target.port(), m_tls.clientConfiguration());
    else
        m_manager->connectToHost(target.host(), target.port());
    // Both changes are made at once but told one after the other. A listener that hears of
    // Connecting already finds connectionState() at Connected.
    setConnectionState(ConnectionState::Connecting);
    setConnectionState(ConnectionState::Connected);
    setProtocolState(ProtocolState::Authorization);
    return CallResult::success();
}

CallResult DavClient::authenticate(const QString &user, const QString &password)
{
    if (!ProtocolText::isSafeField(user) || !ProtocolText::isSafeField(password))
        return CallResult::failure(ComponentError::InvalidArgument,
                                   QStringLiteral("User name or password contains a line break or NUL"));
    // The check of m_step refuses a second log-on while the first one's OPTIONS is still
    // unanswered, as the protocol state changes only with the answer.
    if (m_connectionState != ConnectionState::Connected || m_protocolState != ProtocolState::Authorization
        || m_step != Step::Idle)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("Not waiting for a logon"));
    m_user = user;
    m_password = password;
    m_busy = true;
    send(Step::Logon, "OPTIONS", QString());
    return CallResult::success();
}

CallResult DavClient::putFile(const QString &localPath, const QString &remoteName)
{
    if (!isSafeRemoteName(remoteName))
        return CallResult::failure(ComponentError::InvalidArgument,
                                   QStringLiteral("Remote file name is not a file name inside the folder"));
    if (m_connectionState != ConnectionState::Connected || m_protocolState != ProtocolState::Transaction
        || m_step != Step::Idle)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("Not logged on, or busy"));
    auto *file = new QFile(localPath, this);
    if (!file->open(QIODevice::ReadOnly)) {
        // Copied before the delete, as the text belongs to the file object.
        const QString reason = file->errorString();
        delete file;
        return CallResult::failure(ComponentError::LocalFile, QStringLiteral("Cannot read %1: %2").arg(localPath, reason));
    }
    // Kept open until the job ends: the PUT reads from it while it runs, and a server without MOVE
    // needs the content a second time.
    m_file = file;
    m_fileSize = file->size();
    m_localPath = localPath;
    m_remoteName = remoteName;
    m_busy = true;
    send(Step::PutTemporary, "PUT", temporaryName(remoteName), m_file);
    post([this] { emit transferProgress(TransferBegun, 0); });
    return CallResult::success();
}

void DavClient::quit()
{
    // HTTP has no session to end: the connections are simply closed.
    close();
}

void DavClient::cancel()
{
    close();
}

QNetworkRequest DavClient::request(const QString &name) const
{
    QNetworkRequest request(m_target.urlOf(name));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kestrix"));
    if (m_target.isSecure())
        request.setSslConfiguration(m_tls.clientConfiguration());
    return request;
}

void DavClient::send(Step step, const QByteArray &verb, const QString &name, QIODevice *body,
                     const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    // Also clears what belonged to the request before: byte count, credentials mark and TLS
    // refusal each hold for one request. The body is not owned by the request; it must stay alive
    // until the reply is done or dropped.
    dropReply();
    m_step = step;
    m_bodyBytes = 0;
    m_credentialsGiven = false;
    m_tlsRefusal.clear();
    QNetworkRequest req = request(name);
    for (const auto &[header, value] : headers)
        req.setRawHeader(header, value);
    if (body) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        // size() is the whole file, so the body must stand at its start; a fresh open and
        // startPut() both see to that.
        req.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    }
    QNetworkReply *reply = m_manager->sendCustomRequest(req, verb, body);
    // What Qt keeps of an answer's body before it is read: the bound of
    // what an answer may cost.
    reply->setReadBufferSize(MaxBodyBytes);
    m_reply = reply;
    connect(reply, &QIODevice::readyRead, this, &DavClient::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &DavClient::onFinished);
    connect(reply, &QNetworkReply::sslErrors, this, &DavClient::onSslErrors);
    if (body)
        connect(reply, &QNetworkReply::uploadProgress, this, &DavClient::onUploadProgress);
}

void DavClient::onReadyRead()
{
    if (!m_reply)
        return;
    // The answer's text is not used: read and dropped, up to the bound.
    m_bodyBytes += m_reply->skip(m_reply->bytesAvailable());
    // Exactly 65536 bytes still pass, one more fails. The status is known by now, as the headers
    // come before the body, and goes into the error text.
    if (m_bodyBytes > MaxBodyBytes) {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        fail(ComponentError::ProtocolViolation,
             Kind + QStringLiteral("%1 %2 (an answer of more than %3 KiB, not read)")
                        .arg(status)
                        .arg(reason)
                        .arg(MaxBodyBytes / 1024));
    }
}

void DavClient::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply || sender() != reply)
        return;
    // Takes in what is left of the body. This can exceed the bound and call fail(), which clears
    // m_reply; the comparison below notices that.
    onReadyRead();
    if (m_reply != reply)
        return; // failed on its body
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    // Let go before answered() runs, which may call send() and put the next reply into m_reply.
    m_reply.clear();
    reply->disconnect(this);
    reply->deleteLater();

    // Without a status there was no HTTP answer, so the network or TLS failed. Qt reports a 404 as
    // an error as well, but that has a status and goes on to answered().
    if (!status.isValid()) {
        // The policy's own verdict says more than Qt's general handshake error.
        if (!m_tlsRefusal.isEmpty())
            fail(ComponentError::Tls, m_tlsRefusal);
        else
            fail(errorNumberFor(error), Kind + errorText);
        return;
    }
    const int code = status.toInt();
    // The reason phrase may be missing, as in HTTP/2: the line is then "201" and not "201
    // Created".
    answered(code, reason.isEmpty() ? QString::number(code) : QString::number(code) + QLatin1Char(' ') + reason);
}

void DavClient::answered(int status, const QString &statusLine)
{
    m_lastReply = ProtocolText::redacted(statusLine, m_password);
    // Set to Idle before the switch, so that a send() inside it can set the next step and a
    // finished job leaves the way free for another putFile().
    const Step step = std::exchange(m_step, Step::Idle);
    switch (step) {
    case Step::Idle:
        break;
    case Step::Logon:
        if (status == 401 || status == 403 || status == 407 || status >= 500) {
            fail(ComponentError::ServerRefused, Kind + m_lastReply);
            return;
        }
        m_busy = false;
        setProtocolState(ProtocolState::Transaction);
        post([this] { emit logonComplete(); });
        break;
    case Step::PutTemporary:
        if (!isSuccess(status)) {
            fail(ComponentError::ServerRefused, Kind + QStringLiteral("PUT: ") + m_lastReply);
            return;
        }
        // Destination has to be the full, percent-encoded URL, not the name alone.
        send(Step::Move, "MOVE", temporaryName(m_remoteName), nullptr,
             {{"Destination", m_target.urlOf(m_remoteName).toEncoded()}, {"Overwrite", "T"}});
        break;
    case Step::Move:
        if (status == 405 || status == 501) {
            // No MOVE here: the page goes to its own name at once.
            if (!startPut(Step::PutTarget, m_remoteName))
                return;
            break;
        }
        if (!isSuccess(status)) {
            fail(ComponentError::ServerRefused, Kind + QStringLiteral("MOVE: ") + m_lastReply);
            return;
        }
        transferEnded();
        break;
    case Step::PutTarget:
        if (!isSuccess(status)) {
            fail(ComponentError::ServerRefused, Kind + QStringLiteral("PUT: ") + m_lastReply);
            return;
        }
        send(Step::DeleteTemporary, "DELETE", temporaryName(m_remoteName));
        break;
    case Step::DeleteTemporary:
        // The page is in place; a temporary copy the server keeps is no
        // reason to call the upload failed.
        transferEnded();
        break;
    }
}

bool DavClient::startPut(Step step, const QString &name)
{
    // The first PUT has read the file to its end; without the seek the second would send no
    // content. On false, fail() has already closed the session, so the caller only returns.
    if (!m_file || !m_file->seek(0)) {
        fail(ComponentError::LocalFile, QStringLiteral("Cannot read %1 again").arg(m_localPath));
        return false;
    }
    send(step, "PUT", name, m_file);
    return true;
}

void DavClient::transferEnded()
{
    delete m_file;
    m_file = nullptr;
    m_busy = false;
    // Copied into the notice, which runs later, when another putFile() may have changed
    // m_fileSize. The protocol state stays at Transaction, so the next file needs no new log-on.
    const qint64 bytes = m_fileSize;
    post([this, bytes] { emit transferProgress(TransferEnded, bytes); });
}

// Counts within the current PUT. When the page is sent again under its own name, the count starts
// over: a page of 3000 bytes runs up to 3000 twice, and the end still reports 3000.
void DavClient::onUploadProgress(qint64 sent, qint64 total)
{
    Q_UNUSED(total)
    if (sent > 0 && m_step == Step::PutTemporary)
        post([this, sent] { emit transferProgress(TransferData, sent); });
    else if (sent > 0 && m_step == Step::PutTarget)
        post([this, sent] { emit transferProgress(TransferData, sent); });
}

void DavClient::onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // The credentials go to each request's challenge once: a server that
    // asks again has refused them, and the 401 is the answer.
    if (reply != m_reply || m_credentialsGiven)
        return;
    m_credentialsGiven = true;
    authenticator->setUser(m_user);
    authenticator->setPassword(m_password);
}

void DavClient::onSslErrors(const QList<QSslError> &errors)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != m_reply)
        return;
    QSslCertificate peer;
    for (const QSslError &error : errors) {
        if (!error.certificate().isNull()) {
            peer = error.certificate();
            break;
        }
    }
    if (peer.isNull())
        peer = reply->sslConfiguration().peerCertificate();
    const QString verdict = m_tls.judge(m_target.hostPort(), errors, peer);
    // ignoreSslErrors() works only when called from within this slot. Otherwise Qt breaks off the
    // handshake, and onFinished() reports the verdict kept here.
    if (verdict.isEmpty())
        reply->ignoreSslErrors();
    else
        m_tlsRefusal = verdict;
}

void DavClient::fail(int number, const QString &description)
{
    // The password is taken out of the text before close() clears it. The error is queued ahead of
    // the state changes from close(), so listeners hear the cause first.
    const QString text = ProtocolText::redacted(description, m_password);
    post([this, number, text] { emit error(number, text); });
    close();
}

void DavClient::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply.clear();
    // Must come before abort(), which emits finished() at once and would otherwise run
    // onFinished() for a request that was given up.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void DavClient::close()
{
    // Comes before the file is deleted, as a running PUT still reads from it.
    dropReply();
    delete m_file;
    m_file = nullptr;
    m_step = Step::Idle;
    m_busy = false;
    m_password.clear();
    m_user.clear();
    // Kept connections and credentials belong to this session alone.
    m_manager->clearAccessCache();
    m_manager->clearConnectionCache();
    // Posts nothing when the state is unchanged, so closing twice is harmless and tells listeners
    // once. No error is raised here: after cancel() they hear only of the states.
    setConnectionState(ConnectionState::Disconnected);
    setProtocolState(ProtocolState::Base);
}

void DavClient::setConnectionState(ConnectionState state)
{
    if (m_connectionState == state)
        return;
    m_connectionState = state;
    post([this, state] { emit stateChanged(int(state)); });
}

void DavClient::setProtocolState(ProtocolState state)
{
    if (m_protocolState == state)
        return;
    m_protocolState = state;
    post([this, state] { emit protocolStateChanged(int(state)); });
}
