#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;
struct MHD_Connection;
struct MHD_Daemon;

// A small HTTP(S) server on libmicrohttpd, run from the Qt event loop: the
// daemon has no thread of its own; a QSocketNotifier on its epoll descriptor
// and a timer for its time-outs call MHD_run, so every request is handled on
// this thread, beside the engine, and nothing is shared with another thread.
//
// Requests are bounded: the request line and headers by the memory of a
// connection, their arrival by a deadline from the connection's start or its
// last answer (a client that trickles its headers is cut off), idle
// connections by a time-out, and a request with a body is refused before the
// body is read. Methods other than GET and HEAD get 405.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        // Where to listen: a numeric address or a host name; empty for every
        // address. Port 0 takes a free one (port() says which).
        QByteArray host = "127.0.0.1";
        quint16 port = 0;
        // PEM texts; both set for HTTPS.
        QByteArray certificate;
        QByteArray key;
        // Seconds for a request's headers to arrive, and for an idle
        // connection to be closed.
        int requestSeconds = 10;
        int idleSeconds = 30;
        // Bytes a connection may hold for its request line and headers.
        size_t connectionMemory = 32 * 1024;
        int connectionLimit = 64;
    };

    struct Request
    {
        QByteArray method;
        QByteArray path;
        // The query's parameters, decoded; absent ones are not there.
        std::map<QByteArray, QByteArray> query;
        std::map<QByteArray, QByteArray> headers; // names in lower case
        QByteArray header(const char *lowerCaseName) const;
    };

    struct Response
    {
        int status = 200;
        QByteArray contentType = "text/plain; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        static Response text(int status, const QByteArray &body);
    };

    // Answers once, now or later, on this thread; a reply after the server
    // has gone, or a second one, is dropped.
    using Reply = std::function<void(Response)>;
    using Handler = std::function<void(const Request &, Reply)>;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    ~HttpServer() override;

    // Listens and serves; false with the reason in error.
    bool start(const Settings &settings, QString &error);
    // Answers the requests still waiting with 503 and stops listening.
    void stop();
    quint16 port() const { return m_port; }

private:
    struct Exchange;
    struct ConnectionState;

    struct Callbacks;
    friend struct Callbacks;

    int access(MHD_Connection *connection, const char *url, const char *method, size_t *uploadDataSize,
               void **context);
    int queue(MHD_Connection *connection, const Response &response);
    void answerLater(quint64 id, Response response);
    void runDaemon();
    void scheduleRun();
    void cutOffLateRequests();

    Handler m_handler;
    Settings m_settings;
    MHD_Daemon *m_daemon = nullptr;
    int m_listenFd = -1;
    quint16 m_port = 0;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_runTimer;
    QTimer m_deadlineTimer;
    quint64 m_nextId = 1;
    // The requests waiting for their answer (suspended), by id.
    std::map<quint64, Exchange *> m_waiting;
    // The connections whose next request has not arrived yet.
    std::map<ConnectionState *, bool> m_connections;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
