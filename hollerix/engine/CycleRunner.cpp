#include "CycleRunner.h"

#include "CItemList.h"
#include "DescriptorLimit.h"
#include "ITargetProbe.h"
#include "ProbeSession.h"

#include <algorithm>
#include <optional>

int CycleRunner::inFlightFor(const CItemList &list)
{
    return std::clamp(int(list.m_nProbesInFlight), 1, maxInFlight);
}

CycleRunner::Result CycleRunner::run(const std::vector<CItem> &targets, ITargetProbe &probe,
                                     const Settings &settings, const Hooks &hooks)
{
    Result result;
    const size_t count = targets.size();
    const size_t limit = size_t(DescriptorLimit::probesAllowed(std::clamp(settings.inFlight, 1, maxInFlight)));
    std::vector<std::optional<ProbeOutcome>> outcome(count);
    size_t inFlight = 0;
    size_t next = 0;
    size_t committed = 0;

    const std::unique_ptr<ProbeSession> session = probe.openSession();
    session->setFinished([&](size_t index, const ProbeOutcome &found) {
        outcome[index] = found;
        --inFlight;
    });

    while (committed < count) {
        while (inFlight < limit && next < count) {
            if (hooks.abandoned && hooks.abandoned()) {
                result.completed = false;
                return result;
            }
            ++inFlight;
            const size_t index = next++;
            session->begin(index, targets[index]);
        }
        while (committed < count && outcome[committed]) {
            const CItem &item = targets[committed];
            const ProbeOutcome &found = *outcome[committed];
            const bool ok = found.ok;
            if (found.targetFailed())
                result.allSucceeded = false;
            if (found.localError())
                ++result.localErrors;
            const qint32 mode = settings.logMode ? settings.logMode->load() : qint32(CItemList::logNever);
            if (!settings.logFile.isEmpty() && !found.localError()
                && (mode == CItemList::logAlways || (mode == CItemList::logOnFailure && !ok))) {
                QByteArray line = CheckLog::formatLine(settings.clock(), item, ok);
                if (settings.logRoundTrip)
                    line += ", " + CheckLog::roundTripField(found);
                if (item.hasMeasures())
                    line += CheckLog::measuresFields(item, found);
                CheckLog::appendLine(settings.logFile, line);
            }
            if (hooks.commit && !hooks.commit(committed, found)) {
                result.completed = false;
                return result;
            }
            ++committed;
        }
        if (committed < count && (inFlight == limit || next == count))
            session->wait(hooks.beforeWait ? hooks.beforeWait : std::function<void()>([] {}));
    }
    return result;
}
