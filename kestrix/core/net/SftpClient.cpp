/*
 * Runs one SFTP connection at a time by posting work to an SftpSession on its own thread and
 * turning the session's signals into states and queued notices. The calls go in order:
 * connectToHost, then authenticate once the protocol state is Authorization, then putFile as often
 * as wanted in Transaction. Each checks the states, posts its step and starts the watchdog; the
 * matching on... method ends the step. Every way out, whether quit, cancel, a lost connection or
 * destruction, goes through releaseSession, which lets go of the session without waiting for it.
 */
#include "SftpClient.h"

#include "HostKeyNotices.h"
#include "HostSpec.h"
#include "KnownHosts.h"
#include "ProtocolText.h"
#include "SftpSession.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <vector>

namespace {

// Sessions let go of by their clients still end on their own threads. The
// program's end must not pull libssh and Qt from under them: when the
// application object goes, after the exit sequence, each is hung up (its
// blocking call returns at once) and given a moment to close.
struct EndingSession
{
    QPointer<QThread> thread;
    std::shared_ptr<SftpControl> control;
};

std::vector<EndingSession> &endingSessions()
{
    static std::vector<EndingSession> sessions;
    return sessions;
}

// The first loop hangs up every session before the second waits for one, so they all close at the
// same time. With three sessions the second and third have usually ended while the first was
// waited for; a stuck one costs at most 1000 ms.
void endSessionsAtExit()
{
    for (EndingSession &s : endingSessions())
        s.control->hangUp(false);
    for (EndingSession &s : endingSessions()) {
        if (s.thread)
            s.thread->wait(QDeadlineTimer(1000));
    }
    endingSessions().clear();
}

void keepUntilEnded(QThread *thread, const std::shared_ptr<SftpControl> &control)
{
    // The static's initialiser runs once, so the exit routine is registered once however many
    // sessions are let go.
    static const bool registered = [] {
        qAddPostRoutine(endSessionsAtExit);
        return true;
    }();
    Q_UNUSED(registered)
    auto &sessions = endingSessions();
    // A null QPointer means the thread object has deleted itself. Dropping those entries here
    // keeps the list down to sessions that may still be ending.
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(), [](const EndingSession &s) { return !s.thread; }),
                   sessions.end());
    sessions.push_back({thread, control});
}

} // namespace

SftpClient::SftpClient(QObject *parent)
    : FtpClient(parent)
{
    // The host key crosses from the session's thread in a queued signal, and Qt must know its type
    // to copy it.
    qRegisterMetaType<SshHostKey>();
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &SftpClient::onWatchdog);
}

SftpClient::~SftpClient()
{
    releaseSession();
}

QList<HostScheme> SftpClient::schemes()
{
    return {{QStringLiteral("sftp://"), TlsMode::None, DefaultPort}};
}

bool SftpClient::handles(const QString &host)
{
    return host.trimmed().startsWith(QStringLiteral("sftp://"), Qt::CaseInsensitive);
}

// The order is the order of trying. Files need not exist, since the session skips missing ones.
QStringList SftpClient::defaultKeyFiles()
{
    const QString dir = KnownHosts::sshDirectory();
    return {dir + QStringLiteral("/id_ed25519"), dir + QStringLiteral("/id_ecdsa"), dir + QStringLiteral("/id_rsa")};
}

QString SftpClient::connectionStateText() const
{
    return connectionStateName(m_connectionState);
}

// The functor is queued with this object as its context, so notices arrive in the order they were
// posted, and those still waiting when the object is destroyed are dropped with it.
template<typename Notice>
void SftpClient::post(Notice notice)
{
    // A notice never reaches the program inside the call that caused it.
    QMetaObject::invokeMethod(this, notice, Qt::QueuedConnection);
}

void SftpClient::setSecret(const QString &password)
{
    m_password = password;
}

CallResult SftpClient::connectToHost(const QString &host)
{
    // Both values are taken before any check, so a connect that is refused uses them up too and
    // the next one cannot inherit them.
    const QString password = std::exchange(m_password, QString());
    const QString keyFile = std::exchange(m_nextKeyFile, QString());
    // Only releaseSession brings the state back to Disconnected, so past this check no live
    // session's pointers are overwritten below.
    if (m_connectionState != ConnectionState::Disconnected)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("A connection is already open"));
    const HostSpec spec = HostSpec::parse(host, DefaultPort, schemes());
    if (!spec.isValid())
        return CallResult::failure(ComponentError::InvalidArgument, spec.errorString());

    m_keyFile = keyFile;
    m_lastReply.clear();
    m_unknownKey = {};
    m_bytes = 0;
    m_busy = false;
    m_control = std::make_shared<SftpControl>();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("sftp"));
    m_session = new SftpSession(m_control);
    m_session->moveToThread(m_thread);
    // The thread and its session outlive this object when it lets go of a
    // connection still blocked in libssh: each goes when its work is done.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    connect(m_session, &SftpSession::opened, this, &SftpClient::onOpened);
    connect(m_session, &SftpSession::hostKeyUnknown, this, [this](const SshHostKey &key) {
        m_unknownKey = key;
        emit hostKeyUnknown(key);
        emit HostKeyNotices::instance().unknownHostKey(key);
    });
    connect(m_session, &SftpSession::loggedOn, this, &SftpClient::onLoggedOn);
    connect(m_session, &SftpSession::transferBegun, this, &SftpClient::onTransferBegun);
    connect(m_session, &SftpSession::transferred, this, &SftpClient::onTransferred);
    connect(m_session, &SftpSession::transferEnded, this, &SftpClient::onTransferEnded);
    connect(m_session, &SftpSession::failed, this, &SftpClient::onFailed);
    m_thread->start();

    SftpEndpoint endpoint;
    endpoint.host = spec.host();
    endpoint.port = spec.port();
    endpoint.sshDirectory = KnownHosts::sshDirectory();
    endpoint.knownHostsFile = KnownHosts::filePath();
    endpoint.timeoutSeconds = m_stepTimeoutSeconds;
    // The functor runs on the session's thread, so it captures a copy of the pointer: m_session
    // belongs to this thread and may be null by then.
    SftpSession *session = m_session;
    QMetaObject::invokeMethod(session, [session, endpoint] { session->open(endpoint); }, Qt::QueuedConnection);
    watch();
    // The password is the secret of this connection only.
    m_password = password;
    // The session's reports come through this thread's event loop, so onOpened cannot run before
    // this state is set.
    setConnectionState(ConnectionState::Connecting);
    return CallResult::success();
}

CallResult SftpClient::authenticate(const QString &user, const QString &password)
{
    if (!ProtocolText::isSafeField(user) || !ProtocolText::isSafeField(password))
        return CallResult::failure(ComponentError::InvalidArgument,
                                   QStringLiteral("User name or password contains a line break or NUL"));
    if (m_connectionState != ConnectionState::Connected || m_protocolState != ProtocolState::Authorization || m_busy)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("Not waiting for a logon"));
    QStringList keys;
    if (!m_keyFile.isEmpty())
        keys << m_keyFile;
    keys << defaultKeyFiles();
    // Set before the session has even started, so a second call is refused at once. onLoggedOn or
    // onFailed clears it; after a plain refusal the state is still Authorization and another logon
    // may follow.
    m_busy = true;
    SftpSession *session = m_session;
    QMetaObject::invokeMethod(
        session, [session, user, password, keys] { session->logOn(user, password, keys); }, Qt::QueuedConnection);
    watch();
    return CallResult::success();
}

CallResult SftpClient::putFile(const QString &localPath, const QString &remoteName)
{
    if (remoteName.isEmpty() || !ProtocolText::isSafeField(remoteName))
        return CallResult::failure(ComponentError::InvalidArgument,
                                   QStringLiteral("Remote file name is empty or contains a line break or NUL"));
    if (m_connectionState != ConnectionState::Connected || m_protocolState != ProtocolState::Transaction || m_busy)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("Not logged on, or busy"));
    const QFileInfo local(localPath);
    // Checked here so that an unreadable file fails the call itself. The session opens the file
    // again later and reports its own failure if it has gone by then.
    if (!local.isFile() || !local.isReadable())
        return CallResult::failure(ComponentError::LocalFile, QStringLiteral("Cannot read %1").arg(localPath));
    m_busy = true;
    m_bytes = 0;
    SftpSession *session = m_session;
    QMetaObject::invokeMethod(
        session, [session, localPath, remoteName] { session->put(localPath, remoteName); }, Qt::QueuedConnection);
    watch();
    return CallResult::success();
}

void SftpClient::quit()
{
    releaseSession();
}

void SftpClient::cancel()
{
    releaseSession();
}

// Safe to call repeatedly: with no session left it only resets the fields, and the setters post no
// notice for an unchanged state.
void SftpClient::releaseSession()
{
    m_watchdog.stop();
    if (m_session) {
        // Cancelled is set before the hang-up, so a blocking call that returns because of the
        // hang-up finds it set and the session ends without a report.
        m_control->cancel();
        // A session still at work may be blocked in libssh: its socket is
        // hung up so that it ends now. An idle one says goodbye first.
        if (m_busy || m_connectionState != ConnectionState::Connected)
            m_control->hangUp(false);
        QObject::disconnect(m_session, nullptr, this, nullptr);
        SftpSession *session = m_session;
        QThread *thread = m_thread;
        // The session closes on its own thread once its blocking call
        // returns (each is bounded by the step time-out); then the thread
        // ends and deletes itself.
        QMetaObject::invokeMethod(
            session,
            [session, thread] {
                // Deleting here makes the session's destructor close libssh on the thread that
                // used it. The event loop is told to quit only afterwards.
                delete session;
                thread->quit();
            },
            Qt::QueuedConnection);
        keepUntilEnded(thread, m_control);
        m_session = nullptr;
        m_thread = nullptr;
    }
    m_busy = false;
    m_password.clear();
    setProtocolState(ProtocolState::Base);
    setConnectionState(ConnectionState::Disconnected);
}

// With the default of 20 seconds this gives 20500 ms, half a second after libssh's own limit, so
// libssh normally gets to report first.
void SftpClient::watch()
{
    // libssh's own time-out ends connect and log-on first; this is the
    // bound of the steps it leaves unbounded.
    m_watchdog.start(m_stepTimeoutSeconds * 1000 + 500);
}

// Changes no state itself: the hung-up call fails on the session's thread, and the report arrives
// through onFailed as a time-out.
void SftpClient::onWatchdog()
{
    if (m_control)
        m_control->hangUp(true);
}

// The getter gives the new state at once, while the notice follows later with the value it was
// posted for. A receiver may therefore find the getter already further on.
void SftpClient::setConnectionState(ConnectionState state)
{
    if (m_connectionState == state)
        return;
    m_connectionState = state;
    post([this, state] { emit stateChanged(int(state)); });
}

void SftpClient::setProtocolState(ProtocolState state)
{
    if (m_protocolState == state)
        return;
    m_protocolState = state;
    post([this, state] { emit protocolStateChanged(int(state)); });
}

void SftpClient::onOpened(const QString &banner)
{
    m_watchdog.stop();
    m_lastReply = banner;
    setConnectionState(ConnectionState::Connected);
    setProtocolState(ProtocolState::Authorization);
}

void SftpClient::onLoggedOn(const QString &text)
{
    m_watchdog.stop();
    m_lastReply = text;
    m_busy = false;
    m_password.clear();
    setProtocolState(ProtocolState::Transaction);
    post([this] { emit logonComplete(); });
}

void SftpClient::onTransferBegun()
{
    post([this] { emit transferProgress(TransferBegun, 0); });
}

void SftpClient::onTransferred(qint64 bytes)
{
    m_bytes = bytes;
    // Each chunk earns a new period. The close, mode change and rename after the last chunk send
    // no report, so they share the one started here.
    watch();
    post([this, bytes] { emit transferProgress(TransferData, bytes); });
}

void SftpClient::onTransferEnded(qint64 bytes)
{
    m_watchdog.stop();
    m_busy = false;
    m_lastReply = QStringLiteral("SFTP: %1 bytes written").arg(bytes);
    post([this, bytes] { emit transferProgress(TransferEnded, bytes); });
}

void SftpClient::onFailed(int number, const QString &description, bool lost)
{
    m_watchdog.stop();
    m_lastReply = description;
    m_busy = false;
    // Posted before releaseSession posts its state changes, so the program hears the reason first
    // and the disconnect after it. If the connection is not lost, the states stay and the next
    // call may be made.
    post([this, number, description] { emit error(number, description); });
    if (lost)
        releaseSession();
}
