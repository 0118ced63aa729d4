#pragma once

#include "BasicAuth.h"
#include "HttpServer.h"

#include "engine/CItemList.h"
#include "engine/CheckLog.h"
#include "engine/ProbeOutcome.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

class ICommandRunner;
class IMessageBox;
class IPeriodTimer;
class ITargetProbe;
class Monitor;
class SoundPlayer;

// "hollerix --serve": the list's timed monitoring without a window (the
// first cycle at once, then every period; the alerts and the log as the
// window has them, the message box as the messages give it) and the answers
// to HTTP requests: /metrics from the last cycle's results, /probe checking
// one target of the list at the scrape, and / naming both.
//
// Everything runs on the thread of the event loop; a /probe check runs on a
// thread of its own over a copy of its target and hands its outcome back
// through the event loop.
class Exporter : public QObject
{
    Q_OBJECT
public:
    using ProbeFactory = std::function<std::shared_ptr<ITargetProbe>(int timeoutMs)>;

    struct Services
    {
        IPeriodTimer &timer;
        IMessageBox &messages;
        SoundPlayer &sound;
        ICommandRunner &command;
        // The timed cycles' probe.
        std::shared_ptr<ITargetProbe> probe;
        // A probe for one /probe check, waiting at most timeoutMs.
        ProbeFactory scrapeProbe;
        CheckLog::LocalTime clock = {};
    };

    // intervalSeconds 0: the list's own period.
    Exporter(std::unique_ptr<CItemList> list, Services services, BasicAuth auth, int intervalSeconds,
             QObject *parent = nullptr);
    ~Exporter() override;

    // Timed monitoring begins: the first cycle at once.
    void start();
    // Monitoring stops; nothing more begins.
    void shutDown();

    // Answers one request (HttpServer's handler).
    void handle(const HttpServer::Request &request, const HttpServer::Reply &reply);

    // What /metrics answers now.
    const QByteArray &metrics() const { return m_metrics; }

    // /probe checks in flight at most; more get 503.
    static constexpr int maximumScrapeProbes = 32;
    // How long a /probe check waits without the scraper's time-out.
    static constexpr int defaultScrapeTimeoutMs = 10000;

Q_SIGNALS:
    // A cycle has ended and /metrics shows it.
    void metricsUpdated();

private:
    struct Delivery
    {
        std::mutex mutex;
        Exporter *exporter = nullptr;
    };

    void cycleEnded();
    void probeOne(const HttpServer::Request &request, const HttpServer::Reply &reply);

    std::unique_ptr<CItemList> m_list;
    Services m_services;
    BasicAuth m_auth;
    std::unique_ptr<Monitor> m_monitor;
    QElapsedTimer m_cycleClock;
    QByteArray m_metrics;
    int m_scrapeProbes = 0;
    std::shared_ptr<Delivery> m_delivery = std::make_shared<Delivery>();
};
