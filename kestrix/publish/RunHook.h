#pragma once

#include "core/FeatureContext.h"

#include <QMap>
#include <QObject>
#include <QString>

class EventLog;
class HookRunner;

// The user's command after a publishing run: one for the end of an online
// run, one for an offline run. What the run found reaches the command in
// its environment only:
//   KESTRIX_RUN       online or offline
//   KESTRIX_RESULT    ok, or error when any link failed
//   KESTRIX_ADDRESS   the address the pages carry (LocalHost)
//   KESTRIX_LINKS     the slots the run published, blank-separated
//   KESTRIX_LINKn     ok or error, for each of those slots n
//   KESTRIX_LINKn_STATUS  the link's last status text ("Online", "FTP error")
// What the command writes goes to the log, with LOGConnection.
class RunHook : public QObject
{
    Q_OBJECT
public:
    RunHook(const FeatureContext &context, HookRunner &runner, EventLog &log);

    // A run has ended with result (Online, Offline or FTP error); results
    // holds the last status of each link it published, by slot.
    void runEnded(bool online, qint16 result, const QMap<int, qint16> &results);

    static QMap<QString, QString> environment(bool online, qint16 result, const QString &address,
                                              const QMap<int, qint16> &results);

private:
    void log(const QString &name, const QString &text);

    FeatureContext m_context;
    HookRunner &m_runner;
    EventLog &m_log;
};
