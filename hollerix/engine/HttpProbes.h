#pragma once

#include "FileDescriptor.h"
#include "IHttpProbes.h"

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class QThread;
class HttpProbeWorker;

// HTTP(S) checks of one cycle, many in flight. Qt Network's access manager
// needs a thread with a running event loop, which the cycle's thread (that
// polls its sockets) is not: the checks run on a thread of their own, made
// when the cycle's first HTTP(S) target begins, and hand their results back
// through a queue that wakeFd() signals, so the cycle's poll() waits on it
// beside its sockets. A cycle without HTTP(S) targets makes no thread (and
// loads none of this: it is the module HttpModule opens).
//
// Each check: a GET without a proxy (the target is measured, not a proxy),
// redirects followed up to HttpVerdict::maxRedirects when they keep the
// scheme or go from http to https, the body read up to
// HttpVerdict::maxBodyBytes, the whole answer within the time limit. The
// round-trip time is the time to the answer's first byte (its headers).
// A target's CA file, when it names one, is what its certificate must chain
// to, instead of the system's certificates.
class HttpProbes final : public IHttpProbes
{
public:
    // timeoutMs: the time limit of a target that sets none.
    explicit HttpProbes(int timeoutMs);
    ~HttpProbes() override;
    HttpProbes(const HttpProbes &) = delete;
    HttpProbes &operator=(const HttpProbes &) = delete;

    void begin(size_t index, const TargetChecks &checks) override;
    int wakeFd() const override;
    std::vector<std::pair<size_t, ProbeOutcome>> take() override;
    size_t inFlight() const override { return m_inFlight; }

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    // The TLS work of many checks is spread over a few threads, each with its
    // own managers; the checks of one host always go to the same one, so
    // that they share its connections.
    struct Lane
    {
        QThread *thread = nullptr;
        HttpProbeWorker *worker = nullptr;
    };
    std::vector<Lane> m_lanes;
    const int m_timeoutMs;
    size_t m_inFlight = 0;
};
