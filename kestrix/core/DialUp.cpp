#include "DialUp.h"

#include "DialUpService.h"
#include "Tracker.h"

#include "feedback/EventLog.h"

DialUp::DialUp(Tracker &tracker, DialUpService &service)
    : m_tracker(tracker)
    , m_service(service)
{
}

std::optional<int> DialUp::CountDialUpConnections()
{
    const std::optional<QList<DialUpConnection>> connections = m_service.activeConnections();
    if (!connections)
        return std::nullopt;
    return int(connections->size());
}

void DialUp::HangUpDialUp()
{
    const std::optional<QList<DialUpConnection>> connections = m_service.activeConnections();
    if (!connections || connections->isEmpty())
        return;
    for (const DialUpConnection &connection : *connections) {
        // A refused hang-up is not looked at; the next one still goes.
        m_service.hangUp(connection);
        if (m_tracker.settings.LOGLink)
            m_tracker.log().WriteLog(QStringLiteral("DUN hangup ") + connection.name);
    }
}
