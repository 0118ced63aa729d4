#include "HttpServer.h"

#include <QSocketNotifier>

#include <microhttpd.h>

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct HttpServer::Exchange
{
    quint64 id = 0;
    MHD_Connection *connection = nullptr;
    // The handler is still running: an answer given now is queued by it.
    bool inHandler = false;
    bool suspended = false;
    bool answered = false;
    Response response;
};

struct HttpServer::ConnectionState
{
    int fd = -1;
    // The next request's headers are due by then.
    QDeadlineTimer due;
};

namespace {

MHD_Result collect(void *target, MHD_ValueKind, const char *key, const char *value)
{
    auto &values = *static_cast<std::map<QByteArray, QByteArray> *>(target);
    if (key)
        values.emplace(QByteArray(key), QByteArray(value ? value : ""));
    return MHD_YES;
}

MHD_Result collectHeader(void *target, MHD_ValueKind, const char *key, const char *value)
{
    auto &values = *static_cast<std::map<QByteArray, QByteArray> *>(target);
    if (key)
        values.emplace(QByteArray(key).toLower(), QByteArray(value ? value : ""));
    return MHD_YES;
}

void freeBody(void *body)
{
    delete static_cast<QByteArray *>(body);
}

// The listening socket for host and port, or -1 with the reason in error.
int listenOn(const QByteArray &host, quint16 port, QString &error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int lookup = getaddrinfo(host.isEmpty() ? "::" : host.constData(), service.constData(), &hints, &found);
    if (lookup != 0) {
        error = QStringLiteral("cannot listen on %1: %2").arg(QString::fromLocal8Bit(host), QString::fromLocal8Bit(gai_strerror(lookup)));
        return -1;
    }
    int fd = -1;
    int lastError = 0;
    for (addrinfo *address = found; address && fd < 0; address = address->ai_next) {
        fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (host.isEmpty() && address->ai_family == AF_INET6) {
            // Every address: IPv4 as well.
            const int off = 0;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        }
        if (::bind(fd, address->ai_addr, address->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
            lastError = errno;
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        error = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(QString::fromLocal8Bit(host))
                    .arg(port)
                    .arg(QString::fromLocal8Bit(std::strerror(lastError)));
    return fd;
}

} // namespace

struct HttpServer::Callbacks
{
    static MHD_Result access(void *server, MHD_Connection *connection, const char *url, const char *method,
                             const char *, const char *, size_t *uploadDataSize, void **context)
    {
        return static_cast<HttpServer *>(server)->access(connection, url, method, uploadDataSize, context)
            ? MHD_YES
            : MHD_NO;
    }

    static void completed(void *server, MHD_Connection *connection, void **context, MHD_RequestTerminationCode)
    {
        auto *self = static_cast<HttpServer *>(server);
        auto *exchange = static_cast<Exchange *>(*context);
        if (exchange) {
            self->m_waiting.erase(exchange->id);
            delete exchange;
            *context = nullptr;
        }
        // The next request on this connection is due within the deadline too.
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info && info->socket_context) {
            auto *state = static_cast<ConnectionState *>(info->socket_context);
            state->due = QDeadlineTimer(qint64(self->m_settings.requestSeconds) * 1000);
            self->m_connections[state] = true;
            self->m_deadlineTimer.start();
        }
    }

    static void connection(void *server, MHD_Connection *connection, void **socketContext,
                           MHD_ConnectionNotificationCode code)
    {
        auto *self = static_cast<HttpServer *>(server);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto *state = new ConnectionState;
            if (const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
                state->fd = info->connect_fd;
            state->due = QDeadlineTimer(qint64(self->m_settings.requestSeconds) * 1000);
            *socketContext = state;
            self->m_connections[state] = true;
            self->m_deadlineTimer.start();
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            auto *state = static_cast<ConnectionState *>(*socketContext);
            self->m_connections.erase(state);
            delete state;
            *socketContext = nullptr;
        }
    }
};

QByteArray HttpServer::Request::header(const char *lowerCaseName) const
{
    const auto found = headers.find(QByteArray(lowerCaseName));
    return found == headers.end() ? QByteArray() : found->second;
}

HttpServer::Response HttpServer::Response::text(int status, const QByteArray &body)
{
    Response response;
    response.status = status;
    response.body = body;
    return response;
}

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    m_runTimer.setSingleShot(true);
    connect(&m_runTimer, &QTimer::timeout, this, &HttpServer::runDaemon);
    m_deadlineTimer.setInterval(1000);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &HttpServer::cutOffLateRequests);
}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start(const Settings &settings, QString &error)
{
    m_settings = settings;
    const bool tls = !settings.certificate.isEmpty();
    if (tls && !MHD_is_feature_supported(MHD_FEATURE_TLS)) {
        error = QStringLiteral("this libmicrohttpd has no TLS");
        return false;
    }
    m_listenFd = listenOn(settings.host, settings.port, error);
    if (m_listenFd < 0)
        return false;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&bound), &length);
    m_port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);

    unsigned int flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (bound.ss_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    if (tls)
        flags |= MHD_USE_TLS;
    // The PEM texts as C strings, alive as long as the daemon.
    m_settings.certificate.append('\0');
    m_settings.key.append('\0');
    MHD_OptionItem options[] = {
        {MHD_OPTION_LISTEN_SOCKET, m_listenFd, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(settings.connectionMemory), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, settings.connectionLimit, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, settings.idleSeconds, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&Callbacks::completed), this},
        {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&Callbacks::connection), this},
        {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char *>(m_settings.certificate.constData())},
        {tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, const_cast<char *>(m_settings.key.constData())},
        {MHD_OPTION_END, 0, nullptr},
    };
    m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Callbacks::access, this, MHD_OPTION_ARRAY, options,
                                MHD_OPTION_END);
    if (!m_daemon) {
        error = tls ? QStringLiteral("cannot serve HTTPS: is the certificate or the key not PEM, or not a pair?")
                    : QStringLiteral("cannot start the HTTP server");
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    m_notifier = new QSocketNotifier(info->epoll_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HttpServer::runDaemon);
    scheduleRun();
    return true;
}

void HttpServer::stop()
{
    if (!m_daemon)
        return;
    // A suspended request would keep the daemon from stopping: answer it.
    const std::map<quint64, Exchange *> waiting = m_waiting;
    for (const auto &entry : waiting)
        answerLater(entry.first, Response::text(503, "The exporter is stopping.\n"));
    MHD_run(m_daemon);
    delete m_notifier;
    m_notifier = nullptr;
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    *m_alive = false;
    m_runTimer.stop();
    m_deadlineTimer.stop();
    m_connections.clear();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
}

void HttpServer::runDaemon()
{
    if (!m_daemon)
        return;
    MHD_run(m_daemon);
    scheduleRun();
}

void HttpServer::scheduleRun()
{
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    if (MHD_get_timeout(m_daemon, &timeout) == MHD_YES)
        m_runTimer.start(int(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 60000)));
    else
        m_runTimer.stop();
}

void HttpServer::cutOffLateRequests()
{
    bool waiting = false;
    for (auto &[state, due] : m_connections) {
        if (!due)
            continue;
        if (state->due.hasExpired() && state->fd >= 0) {
            // The daemon sees the end of the stream and closes the connection
            // itself; the descriptor stays its own.
            ::shutdown(state->fd, SHUT_RDWR);
            due = false;
        } else {
            waiting = true;
        }
    }
    if (!waiting)
        m_deadlineTimer.stop();
    runDaemon();
}

int HttpServer::queue(MHD_Connection *connection, const Response &response)
{
    auto *body = new QByteArray(response.body);
    MHD_Response *answer = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(body->size()), const_cast<char *>(body->constData()), &freeBody, body);
    if (!answer) {
        delete body;
        return MHD_NO;
    }
    MHD_add_response_header(answer, "Content-Type", response.contentType.constData());
    for (const auto &[name, value] : response.headers)
        MHD_add_response_header(answer, name.constData(), value.constData());
    const MHD_Result queued = MHD_queue_response(connection, unsigned(response.status), answer);
    MHD_destroy_response(answer);
    return queued == MHD_YES;
}

int HttpServer::access(MHD_Connection *connection, const char *url, const char *method, size_t *uploadDataSize,
                       void **context)
{
    auto *exchange = static_cast<Exchange *>(*context);
    if (exchange) {
        // Resumed with its answer, or more of a body that was refused.
        if (exchange->answered && !exchange->suspended)
            return queue(connection, exchange->response);
        *uploadDataSize = 0;
        return MHD_YES;
    }
    exchange = new Exchange;
    exchange->id = m_nextId++;
    *context = exchange;
    // Its headers came: this connection is no longer late.
    if (const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
        if (auto *state = static_cast<ConnectionState *>(info->socket_context))
            m_connections[state] = false;

    Request request;
    request.method = method;
    request.path = url;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collect, &request.query);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectHeader, &request.headers);

    if (request.method != "GET" && request.method != "HEAD") {
        Response refused = Response::text(405, "Only GET is served here.\n");
        refused.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
        return queue(connection, refused);
    }
    // Nothing here takes a body: refused before it is read.
    const QByteArray length = request.header("content-length");
    if ((!length.isEmpty() && length != "0") || !request.header("transfer-encoding").isEmpty())
        return queue(connection, Response::text(413, "A request body is not accepted here.\n"));

    const quint64 id = exchange->id;
    exchange->connection = connection;
    exchange->inHandler = true;
    m_waiting[id] = exchange;
    const std::shared_ptr<bool> alive = m_alive;
    m_handler(request, [this, id, alive](Response response) {
        if (!*alive)
            return;
        const auto found = m_waiting.find(id);
        if (found == m_waiting.end() || found->second->answered)
            return;
        Exchange *waiting = found->second;
        if (waiting->inHandler) {
            waiting->answered = true;
            waiting->response = std::move(response);
            return;
        }
        answerLater(id, std::move(response));
    });
    exchange->inHandler = false;
    if (exchange->answered) {
        m_waiting.erase(id);
        return queue(connection, exchange->response);
    }
    // The answer comes later (a probe): the connection waits without a
    // time-out of its own, which the probe's bounds.
    exchange->suspended = true;
    MHD_suspend_connection(connection);
    return MHD_YES;
}

void HttpServer::answerLater(quint64 id, Response response)
{
    const auto found = m_waiting.find(id);
    if (found == m_waiting.end())
        return;
    Exchange *exchange = found->second;
    exchange->answered = true;
    exchange->response = std::move(response);
    if (!exchange->suspended)
        return;
    exchange->suspended = false;
    m_waiting.erase(found);
    MHD_resume_connection(exchange->connection);
    scheduleRun();
}
