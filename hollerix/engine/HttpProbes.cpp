// HTTP/1.1 (RFC 9110, RFC 9112) over TLS (RFC 8446), through Qt Network.
#include "HttpProbes.h"

#include "HttpVerdict.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <map>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

// Each check holds this through a shared_ptr of its own as well as HttpProbes, so the queue and
// its descriptor stay valid for a check that delivers on another thread.
struct HttpProbes::Shared
{
    std::mutex mutex;
    // Non-blocking, because take() reads it even when nothing has been delivered and must not hang
    // the polling thread then.
    FileDescriptor wake{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    std::vector<std::pair<size_t, ProbeOutcome>> done;

    void deliver(size_t index, ProbeOutcome outcome)
    {
        // The entry and its wake-up are made under one lock, which take() also holds to clear
        // both. The descriptor is therefore not left readable for an empty queue, nor silent for a
        // filled one.
        const std::lock_guard<std::mutex> lock(mutex);
        done.emplace_back(index, std::move(outcome));
        // An eventfd takes exactly eight bytes and adds them to its count: three deliveries make
        // it 3, and a single read brings it back to 0.
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake.get(), &one, sizeof one);
    }
};

namespace {

// Reduces the TLS layer's errors to one reason. A wrong host name wins wherever it stands in the
// list; otherwise the first error with a case below decides, so self-signed followed by expired
// gives Untrusted. Errors without a case are passed over, and Invalid is left when none has one.
HttpVerdict::CertificateProblem problemOf(const QList<QSslError> &errors)
{
    using P = HttpVerdict::CertificateProblem;
    // The name first: a certificate for another host says the most.
    for (const QSslError &error : errors) {
        if (error.error() == QSslError::HostNameMismatch)
            return P::OtherName;
    }
    for (const QSslError &error : errors) {
        switch (error.error()) {
        case QSslError::CertificateExpired:
            return P::Expired;
        case QSslError::CertificateNotYetValid:
            return P::NotYetValid;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            return P::Untrusted;
        default:
            break;
        }
    }
    return P::Invalid;
}

// One check, on the worker's thread; deletes itself once it has delivered.
class HttpCheck final : public QObject
{
public:
    HttpCheck(QObject *parent, QNetworkAccessManager &manager, const std::optional<QSslConfiguration> &tls,
              std::shared_ptr<HttpProbes::Shared> shared, size_t index, const TargetChecks &checks, int timeLimitMs)
        : QObject(parent)
        , m_shared(std::move(shared))
        , m_index(index)
        , m_checks(checks)
    {
        // Started before the request, so the measured time includes the name lookup, the connect,
        // the TLS handshake and any redirects.
        m_clock.start();
        QNetworkRequest request(QUrl::fromEncoded(checks.url));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(HttpVerdict::maxRedirects);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Hollerix"));
        // No cached answer and no stored cookie stands in for the target's.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        if (tls)
            request.setSslConfiguration(*tls);
        m_reply = manager.get(request);
        // The manager is shared by many checks and outlives them, so the reply is tied to its own
        // check instead of piling up there.
        m_reply->setParent(this);
        // Bounds what the reply holds unread; readBody() has to keep draining it for the download
        // to go on.
        m_reply->setReadBufferSize(64 * 1024);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { firstByte(); });
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { readBody(); });
        connect(m_reply, &QNetworkReply::encrypted, this, [this] { takeCertificates(); });
        connect(m_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
            // Ignoring the errors has to happen inside this signal for the handshake to continue.
            // Left alone, the connection fails, and the stored list later tells verdict() why.
            if (!m_checks.verifyCertificate) {
                m_reply->ignoreSslErrors();
                return;
            }
            m_sslErrors = errors;
        });
        connect(m_reply, &QNetworkReply::finished, this, [this] { finished(); });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Set before abort(), which emits finished() before it returns: verdict() must already
            // see that the time limit ended the request, not a network fault.
            m_timedOut = true;
            m_reply->abort();
        });
        m_timer.start(timeLimitMs);
    }

    ~HttpCheck() override
    {
        // The reply goes first, and says nothing more on its way.
        m_delivered = true;
        if (m_reply) {
            // Deleting a running reply can make it emit signals, which would call into a
            // half-destroyed check. A check destroyed in flight thus delivers nothing.
            m_reply->disconnect(this);
            delete m_reply;
        }
    }

private:
    void firstByte()
    {
        // Headers and body data both lead here, and only the earliest counts. Nanoseconds become
        // microseconds: 1234567 gives 1234.
        if (!m_firstByte)
            m_firstByte = ProbeOutcome::Duration(m_clock.nsecsElapsed() / 1000);
    }

    void readBody()
    {
        firstByte();
        // Reading no more than the room left keeps the body from passing the limit: with 1048000
        // bytes held, at most 576 more are taken.
        const qint64 room = HttpVerdict::maxBodyBytes - m_body.size();
        m_body += m_reply->read(room);
        if (m_body.size() >= HttpVerdict::maxBodyBytes) {
            // Enough to judge by: the rest is not read.
            m_bodyCapped = true;
            m_reply->abort();
        }
    }

    void takeCertificates()
    {
        // Keeps the earliest expiry of the whole chain, since an issuer's certificate that runs
        // out first breaks the chain too: 90 days for the site's and 30 for the issuer's count as
        // 30. A further call can only lower the value.
        const auto chain = m_reply->sslConfiguration().peerCertificateChain();
        for (const QSslCertificate &certificate : chain) {
            const qint64 expiry = certificate.expiryDate().toSecsSinceEpoch();
            if (!m_expiry || expiry < *m_expiry)
                m_expiry = expiry;
        }
    }

    void finished()
    {
        // One result per check: take() subtracts the number of results from the checks in flight,
        // so a second delivery would upset that count.
        if (m_delivered)
            return;
        m_delivered = true;
        m_timer.stop();
        // Picks up data that came in with the end of the answer. After an abort or an error there
        // is nothing more to collect here.
        if (!m_bodyCapped && m_reply->error() == QNetworkReply::NoError)
            m_body += m_reply->read(HttpVerdict::maxBodyBytes - m_body.size());
        // A request on a reused connection has no handshake of its own and so no encrypted()
        // signal; the chain is then read from the finished reply.
        if (!m_expiry && m_reply->url().scheme() == QLatin1String("https"))
            takeCertificates();
        ProbeOutcome outcome = verdict();
        ProbeMeasures measures;
        // The attribute is missing when no answer came, which makes this 0. The measures go with
        // failed outcomes as well as good ones.
        measures.httpStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (m_expiry) {
            measures.certificateExpiry = m_expiry;
            measures.certificateDays = HttpVerdict::daysLeft(*m_expiry - QDateTime::currentSecsSinceEpoch());
        }
        outcome.setMeasures(measures);
        m_shared->deliver(m_index, std::move(outcome));
        // This runs inside a signal of the reply, which the destructor deletes, so the deletion
        // must wait for the event loop.
        deleteLater();
    }

    // The first test that fails names the outcome, so the order matters: time limit, certificate
    // errors, transport errors, then expiry, status and keyword of an answer that did arrive.
    ProbeOutcome verdict() const
    {
        const QNetworkReply::NetworkError error = m_reply->error();
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (m_timedOut)
            return ProbeOutcome::failure(ProbeOutcome::Reason::Timeout);
        // Asked before the switch, because a refused certificate also ends as a failed handshake,
        // and the general words there would hide the reason.
        if (!m_sslErrors.isEmpty())
            return ProbeOutcome::rejected(HttpVerdict::certificateFailure(problemOf(m_sslErrors)));
        switch (error) {
        case QNetworkReply::TooManyRedirectsError:
            return ProbeOutcome::rejected("too many redirects");
        case QNetworkReply::InsecureRedirectError:
            return ProbeOutcome::rejected("redirect to a less safe scheme");
        case QNetworkReply::ConnectionRefusedError:
            return ProbeOutcome::failure(ProbeOutcome::Reason::Refused);
        case QNetworkReply::HostNotFoundError:
            return ProbeOutcome::failure(ProbeOutcome::Reason::NoSuchName);
        case QNetworkReply::TimeoutError:
            return ProbeOutcome::failure(ProbeOutcome::Reason::Timeout);
        case QNetworkReply::SslHandshakeFailedError:
            return ProbeOutcome::rejected("TLS handshake failed");
        default:
            break;
        }
        // An answer with a status ends in an error for 4xx and 5xx too.
        if (status == 0 && !(m_bodyCapped && error == QNetworkReply::OperationCanceledError))
            return ProbeOutcome::failure(ProbeOutcome::Reason::Unreachable);
        if (m_expiry) {
            const QByteArray failed =
                HttpVerdict::expiryFailure(*m_expiry - QDateTime::currentSecsSinceEpoch(), m_checks.certificateDays);
            if (!failed.isEmpty())
                return ProbeOutcome::rejected(failed);
        }
        // The status goes before the keyword: an error page that lacks the keyword is reported by
        // its status.
        QByteArray failed = HttpVerdict::statusFailure(m_checks.statuses, status);
        if (failed.isEmpty())
            failed = HttpVerdict::keywordFailure(m_checks.keyword, m_checks.keywordAbsent != 0, m_body);
        if (!failed.isEmpty())
            return ProbeOutcome::rejected(failed);
        // Without a recorded first byte, the time up to now stands in for it.
        return ProbeOutcome::success(m_firstByte.value_or(ProbeOutcome::Duration(m_clock.nsecsElapsed() / 1000)));
    }

    std::shared_ptr<HttpProbes::Shared> m_shared;
    const size_t m_index;
    const TargetChecks m_checks;
    QElapsedTimer m_clock;
    QNetworkReply *m_reply = nullptr;
    QTimer m_timer;
    QByteArray m_body;
    QList<QSslError> m_sslErrors;
    std::optional<ProbeOutcome::Duration> m_firstByte;
    // Seconds since the epoch; empty when no certificate was seen, as with plain http.
    std::optional<qint64> m_expiry;
    bool m_bodyCapped = false;
    bool m_timedOut = false;
    bool m_delivered = false;
};

} // namespace

// Lives on the checks' thread with its access managers: one for each way
// of trusting certificates, since a manager shares its connections between
// requests, and a connection whose certificate one check was told to accept
// must not carry a check that verifies.
class HttpProbeWorker final : public QObject
{
public:
    QNetworkAccessManager *manager(const TargetChecks &checks)
    {
        // The prefix keeps verifying and non-verifying checks apart even with the same CA file:
        // "v:a.pem" and "n:a.pem" get separate managers.
        const QByteArray key = (checks.verifyCertificate ? "v:" : "n:") + checks.caFile;
        // A reference to the map's slot, which is null for a new key, so the assignment below also
        // stores the manager for later checks.
        QNetworkAccessManager *&manager = m_managers[key];
        if (!manager) {
            manager = new QNetworkAccessManager(this);
            manager->setProxy(QNetworkProxy::NoProxy);
            // Nothing of one check carries over to the next.
            manager->setCookieJar(nullptr);
        }
        return manager;
    }

    // The configuration of a target with a CA file: those certificates
    // alone, read once for all its checks.
    std::optional<QSslConfiguration> tls(const TargetChecks &checks)
    {
        // With no configuration returned, the request keeps Qt's default one.
        if (checks.caFile.isEmpty())
            return std::nullopt;
        auto found = m_tls.find(checks.caFile);
        if (found == m_tls.end()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(checks.caFile)));
            found = m_tls.emplace(checks.caFile, tls).first;
        }
        return found->second;
    }

private:
    std::map<QByteArray, QNetworkAccessManager *> m_managers;
    std::map<QByteArray, QSslConfiguration> m_tls;
};

HttpProbes::HttpProbes(int timeoutMs)
    : m_shared(std::make_shared<Shared>())
    , m_timeoutMs(timeoutMs)
{
}

HttpProbes::~HttpProbes()
{
    // The workers, their managers and the checks still in flight end on
    // their own threads, then the threads.
    for (const Lane &lane : m_lanes) {
        if (!lane.thread)
            continue;
        // Qt objects with timers and sockets must be deleted on their own thread. The blocking
        // call waits for that, so it would deadlock if made from a lane's thread. Checks queued
        // earlier by begin() are created first and then deleted with the worker.
        QMetaObject::invokeMethod(
            lane.worker, [worker = lane.worker] { delete worker; }, Qt::BlockingQueuedConnection);
        lane.thread->quit();
        // Deleting a QThread that still runs is fatal, so its loop has to end first.
        lane.thread->wait();
        delete lane.thread;
    }
}

void HttpProbes::begin(size_t index, const TargetChecks &checks)
{
    // Sized once, between 1 and 4 lanes (16 processors give 4), since a later change would send a
    // host to another lane.
    if (m_lanes.empty())
        m_lanes.resize(size_t(std::clamp(QThread::idealThreadCount(), 1, 4)));
    const QUrl url = QUrl::fromEncoded(checks.url);
    Lane &lane = m_lanes[qHash(url.host().toLower()) % m_lanes.size()];
    if (!lane.thread) {
        lane.thread = new QThread;
        lane.worker = new HttpProbeWorker;
        lane.worker->moveToThread(lane.thread);
        lane.thread->start();
    }
    // Counted here rather than on the lane, so that begin() and take(), called from the same
    // thread, need no lock for it.
    ++m_inFlight;
    const int timeLimit = checks.timeLimitMs > 0 ? checks.timeLimitMs : m_timeoutMs;
    // The call carries copies and never touches this object. The new check is owned by the worker
    // until it deletes itself.
    QMetaObject::invokeMethod(
        lane.worker,
        [worker = lane.worker, shared = m_shared, index, checks, timeLimit] {
            new HttpCheck(worker, *worker->manager(checks), worker->tls(checks), shared, index, checks, timeLimit);
        },
        Qt::QueuedConnection);
}

int HttpProbes::wakeFd() const
{
    return m_shared->wake.get();
}

std::vector<std::pair<size_t, ProbeOutcome>> HttpProbes::take()
{
    std::vector<std::pair<size_t, ProbeOutcome>> done;
    {
        // Count and queue are cleared together. Were the count reset after the unlock, a result
        // delivered in between would wait with no signal.
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        quint64 count;
        [[maybe_unused]] const ssize_t n = ::read(m_shared->wake.get(), &count, sizeof count);
        done.swap(m_shared->done);
    }
    m_inFlight -= done.size();
    return done;
}

// The module's entry (HttpModule).
extern "C" __attribute__((visibility("default"))) IHttpProbes *hollerix_http_probes(int timeoutMs)
{
    // hollerix --check makes no application object (its start would weigh
    // as much as a short list's probes); the HTTP(S) threads' event loops
    // and Qt Network need one. Made here, on the thread that runs the
    // cycle, the first time a cycle meets an HTTP(S) target, and kept for
    // the process's life.
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does.
        static int argc = 1;
        static char name[] = "hollerix";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    return new HttpProbes(timeoutMs);
}
