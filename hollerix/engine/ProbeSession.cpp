#include "ProbeSession.h"

#include "ITargetProbe.h"

std::unique_ptr<ProbeSession> ITargetProbe::openSession()
{
    return std::make_unique<BlockingProbeSession>(*this);
}

void BlockingProbeSession::begin(size_t index, const CItem &item)
{
    finish(index, m_probe.probe(item));
}
