/*
 * Passes the connection count and the exit's hang-ups on to the DialUpService, reading the
 * settings afresh at each call.
 */
#include "DialUp.h"

#include "core/DialUpService.h"
#include "core/Records.h"
#include "feedback/EventLog.h"

DialUp::DialUp(const TrackerSettings &settings, EventLog &log, DialUpService &service)
    : m_settings(settings)
    , m_log(log)
    , m_service(service)
{
}

QFuture<std::optional<int>> DialUp::CountDialUpConnections()
{
    return m_service.countConnected();
}

void DialUp::shutdown()
{
    // Tracker::finishExit calls this before the log's exit line, so hang-up entries precede it.
    if (m_settings.AutoDisconnect)
        HangUpDialUp();
}

void DialUp::HangUpDialUp()
{
    const std::optional<QList<DialUpConnection>> connections = m_service.dialUpConnections();
    // No list at all ends here like an empty one, with nothing logged.
    if (!connections || connections->isEmpty())
        return;
    for (const DialUpConnection &connection : *connections) {
        // A refused hang-up is not looked at; the next one still goes.
        m_service.hangUp(connection);
        // Records the attempt, whatever came of it.
        if (m_settings.LOGLink)
            m_log.WriteLog(QStringLiteral("DUN hangup ") + connection.name);
    }
}
