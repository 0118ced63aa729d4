#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QProcess;
class Scheduler;
class Timer;

// Runs a command of the user's after an event, without a shell: the
// command line is split into program and arguments as Hollerix's command
// alert splits it (QProcess::splitCommand), and whatever the event has to
// say reaches the program only through its environment, so that no text
// from outside can change what runs. Every command is time-limited and
// killed when its time is up, with all it started (it runs in a process
// group of its own); none is waited for.
class HookRunner : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeLimitMs = 30000;
    // What a command writes is passed on up to this many bytes; the rest
    // is dropped.
    static constexpr qint64 MaxOutput = 16 * 1024;

    explicit HookRunner(Scheduler &scheduler, QObject *parent = nullptr);
    // Kills what still runs.
    ~HookRunner() override;

    void setTimeLimitMs(int milliseconds) { m_timeLimitMs = milliseconds; }
    int timeLimitMs() const { return m_timeLimitMs; }

    // Starts commandLine with environment added to the program's own
    // (from which every KESTRIX_ variable is taken out first). name tells
    // the command's notices apart. An empty command line starts nothing.
    void run(const QString &name, const QString &commandLine, const QMap<QString, QString> &environment);

    int runningCount() const { return int(m_running.size()); }
    // Calls then once no command runs any more, at the latest after
    // graceMs, when what still runs is killed; at once when none runs.
    void whenDone(int graceMs, std::function<void()> then);

signals:
    void started(const QString &name, const QString &program);
    // One line of what the command wrote (standard output and error
    // together), without its line end.
    void outputLine(const QString &name, const QString &line);
    // How it ended: "exit status 0", "killed after 30 s", "killed at the
    // exit after 5 s", "could not start: ..." and the like.
    void finished(const QString &name, const QString &how);

private:
    struct Running;
    void readOutput(Running &hook);
    void flushOutput(Running &hook);
    void ended(Running *hook, const QString &how);
    void checkDone();
    void endGroup(Running &hook);

    Scheduler &m_scheduler;
    int m_timeLimitMs = DefaultTimeLimitMs;
    int m_graceMs = 0;
    std::vector<std::unique_ptr<Running>> m_running;
    std::function<void()> m_whenDone;
    std::unique_ptr<Timer> m_grace;
};
