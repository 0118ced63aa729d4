#include "RunHook.h"

#include "core/HookRunner.h"
#include "core/LinkStatus.h"
#include "feedback/EventLog.h"

#include <QStringList>

RunHook::RunHook(const FeatureContext &context, HookRunner &runner, EventLog &log)
    : m_context(context)
    , m_runner(runner)
    , m_log(log)
{
    // Only the log hears from a command, so its notices need no event of
    // the tracker; they may come while the program ends.
    connect(&m_runner, &HookRunner::started, this, [this](const QString &name, const QString &program) {
        this->log(name, QStringLiteral("started ") + program);
    });
    connect(&m_runner, &HookRunner::outputLine, this, &RunHook::log);
    connect(&m_runner, &HookRunner::finished, this, &RunHook::log);
}

QMap<QString, QString> RunHook::environment(bool online, qint16 result, const QString &address,
                                            const QMap<int, qint16> &results)
{
    QMap<QString, QString> env;
    env.insert(QStringLiteral("KESTRIX_RUN"), online ? QStringLiteral("online") : QStringLiteral("offline"));
    env.insert(QStringLiteral("KESTRIX_RESULT"),
               LinkStatus::isError(result) ? QStringLiteral("error") : QStringLiteral("ok"));
    env.insert(QStringLiteral("KESTRIX_ADDRESS"), address);
    QStringList published;
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        const QString n = QString::number(it.key());
        published.append(n);
        const bool ok = it.value() == LinkStatus::Online || it.value() == LinkStatus::Offline;
        env.insert(QStringLiteral("KESTRIX_LINK") + n, ok ? QStringLiteral("ok") : QStringLiteral("error"));
        env.insert(QStringLiteral("KESTRIX_LINK") + n + QStringLiteral("_STATUS"), LinkStatus::text(it.value()));
    }
    env.insert(QStringLiteral("KESTRIX_LINKS"), published.join(QLatin1Char(' ')));
    return env;
}

void RunHook::runEnded(bool online, qint16 result, const QMap<int, qint16> &results)
{
    const TrackerSettings &s = m_context.settings;
    const QString command = online ? s.OnlineCommand : s.OfflineCommand;
    if (command.trimmed().isEmpty())
        return;
    const QString address = m_context.model.text(Control::LocalHost);
    m_runner.run(online ? QStringLiteral("online") : QStringLiteral("offline"), command,
                 environment(online, result, address, results));
}

void RunHook::log(const QString &name, const QString &text)
{
    if (m_context.settings.LOGLink)
        m_log.WriteLog(QStringLiteral("hook ") + name + QStringLiteral(": ") + text);
}
