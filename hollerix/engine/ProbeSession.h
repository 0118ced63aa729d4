#pragma once

#include "ProbeOutcome.h"

#include <cstddef>
#include <functional>
#include <memory>

class CItem;
class ITargetProbe;

// The probes of one check cycle, on one thread. The cycle begins probes and
// waits for them; a session may keep several in flight and finish them in
// any order, each reported once through finished(). What the session opens
// for the cycle (sockets above all) lives as long as the session.
class ProbeSession
{
public:
    using Finished = std::function<void(size_t index, const ProbeOutcome &outcome)>;

    virtual ~ProbeSession() = default;

    void setFinished(Finished finished) { m_finished = std::move(finished); }

    // Begins probing item, known as index from now on. A probe whose result
    // is known at once is finished inside this call.
    virtual void begin(size_t index, const CItem &item) = 0;
    // Blocks until at least one probe begun has made progress, finishing
    // those that have ended. beforeBlocking runs first when nothing is ready
    // yet and the wait is about to block.
    virtual void wait(const std::function<void()> &beforeBlocking) = 0;

protected:
    void finish(size_t index, const ProbeOutcome &outcome) { m_finished(index, outcome); }

private:
    Finished m_finished;
};

// A session over a probe that blocks (ITargetProbe::probe): each probe runs
// to its end inside begin(), so there is only ever one in flight and nothing
// to wait for.
class BlockingProbeSession final : public ProbeSession
{
public:
    explicit BlockingProbeSession(ITargetProbe &probe)
        : m_probe(probe)
    {
    }
    void begin(size_t index, const CItem &item) override;
    void wait(const std::function<void()> &) override {}

private:
    ITargetProbe &m_probe;
};
