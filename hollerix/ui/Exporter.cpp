#include "Exporter.h"

#include "ProbeQuery.h"

#include "engine/ExporterMetrics.h"
#include "engine/IMonitorView.h"
#include "engine/ITargetProbe.h"
#include "engine/Monitor.h"
#include "engine/ResultFormat.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// The exporter has no window: rows, progress and enabled states go nowhere.
class NoView final : public IMonitorView
{
public:
    void setRowResult(int, bool) override {}
    void updateControls() override {}
    void showProgress() override {}
    void closeProgress() override {}
};

NoView noView;

const QByteArray openMetricsType = "application/openmetrics-text; version=1.0.0; charset=utf-8";

const QByteArray indexPage = "<!DOCTYPE html>\n"
                             "<html><head><meta charset=\"utf-8\"><title>Hollerix exporter</title></head>\n"
                             "<body><h1>Hollerix exporter</h1>\n"
                             "<p><a href=\"/metrics\">/metrics</a>: the last check of every target of the list.</p>\n"
                             "<p>/probe?address=A&amp;port=P&amp;kind=K: checks that target of the list now "
                             "(kind icmp, tcp or http, whose address is its URL).</p>\n"
                             "</body></html>\n";

// The scraper's time-out, less a margin for the answer, within the default.
int scrapeTimeoutMs(const HttpServer::Request &request)
{
    bool ok = false;
    const double seconds = request.header("x-prometheus-scrape-timeout-seconds").toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0)
        return Exporter::defaultScrapeTimeoutMs;
    return std::clamp(int(std::lround(seconds * 1000)) - 500, 100, Exporter::defaultScrapeTimeoutMs);
}

} // namespace

Exporter::Exporter(std::unique_ptr<CItemList> list, Services services, BasicAuth auth, int intervalSeconds,
                   QObject *parent)
    : QObject(parent)
    , m_list(std::move(list))
    , m_services(std::move(services))
    , m_auth(std::move(auth))
{
    m_delivery->exporter = this;
    m_monitor = std::make_unique<Monitor>(Monitor::Services{m_services.timer, m_services.messages,
                                                            m_services.sound, m_services.command, noView,
                                                            m_services.probe, m_services.clock, m_list.get()});
    if (intervalSeconds > 0)
        m_monitor->setPeriodMs(quint64(intervalSeconds) * 1000);
    connect(m_monitor.get(), &Monitor::cycleStarted, this, [this] { m_cycleClock.start(); });
    connect(m_monitor.get(), &Monitor::cycleFinished, this, &Exporter::cycleEnded);
    ExporterMetrics::Cycle none;
    none.targets = m_list->count();
    m_metrics = ExporterMetrics::exposition(ResultFormat::openMetrics({}), none);
}

Exporter::~Exporter()
{
    const std::lock_guard<std::mutex> lock(m_delivery->mutex);
    m_delivery->exporter = nullptr;
}

void Exporter::start()
{
    m_monitor->OnStart();
}

void Exporter::shutDown()
{
    m_monitor->shutDown();
}

void Exporter::cycleEnded()
{
    // The answers being sent hold the old text themselves; it need not be
    // kept beside the new one while that is written.
    m_metrics = QByteArray();
    const std::vector<ProbeOutcome> &outcomes = m_monitor->lastOutcomes();
    const size_t count = std::min(size_t(m_list->count()), outcomes.size());
    QByteArray families = ExporterMetrics::probeFamilies(count, [&](size_t i) {
        return ResultFormat::Results::value_type(&m_list->at(int(i)), outcomes[i]);
    });
    ExporterMetrics::Cycle cycle;
    cycle.targets = m_list->count();
    cycle.durationSeconds = double(m_cycleClock.nsecsElapsed()) / 1e9;
    cycle.endedAtSeconds = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    m_metrics = ExporterMetrics::exposition(std::move(families), cycle);
    Q_EMIT metricsUpdated();
}

void Exporter::handle(const HttpServer::Request &request, const HttpServer::Reply &reply)
{
    if (!m_auth.allows(request.header("authorization"))) {
        HttpServer::Response refused = HttpServer::Response::text(401, "Unauthorized\n");
        refused.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"hollerix\", charset=\"UTF-8\"")));
        reply(refused);
        return;
    }
    if (request.path == "/metrics") {
        HttpServer::Response response;
        response.contentType = openMetricsType;
        response.body = m_metrics;
        reply(response);
    } else if (request.path == "/probe") {
        probeOne(request, reply);
    } else if (request.path == "/") {
        HttpServer::Response response;
        response.contentType = "text/html; charset=utf-8";
        response.body = indexPage;
        reply(response);
    } else {
        reply(HttpServer::Response::text(404, "Not found: this exporter serves /metrics and /probe.\n"));
    }
}

void Exporter::probeOne(const HttpServer::Request &request, const HttpServer::Reply &reply)
{
    const ProbeQuery::Found found = ProbeQuery::find(*m_list, request.query);
    if (found.index < 0) {
        reply(HttpServer::Response::text(found.status, found.problem + '\n'));
        return;
    }
    if (m_scrapeProbes >= maximumScrapeProbes) {
        reply(HttpServer::Response::text(503, "too many probes in flight\n"));
        return;
    }
    ++m_scrapeProbes;
    const CItem target = m_list->at(found.index);
    const std::shared_ptr<ITargetProbe> probe = m_services.scrapeProbe(scrapeTimeoutMs(request));
    const std::shared_ptr<Delivery> delivery = m_delivery;
    // The thread holds what it needs; the answer goes back through the event
    // loop, or nowhere once the exporter has gone.
    std::thread([target, probe, delivery, reply] {
        const ProbeOutcome outcome = probe->probe(target);
        const std::lock_guard<std::mutex> lock(delivery->mutex);
        if (!delivery->exporter)
            return;
        QMetaObject::invokeMethod(
            delivery->exporter,
            [exporter = delivery->exporter, target, outcome, reply] {
                --exporter->m_scrapeProbes;
                HttpServer::Response response;
                response.contentType = openMetricsType;
                response.body = ResultFormat::openMetrics({{&target, outcome}});
                reply(response);
            },
            Qt::QueuedConnection);
    }).detach();
}
