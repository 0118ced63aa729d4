#include "HookRunner.h"

#include "Scheduler.h"

#include "common/SignalBridge.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>
#include <unistd.h>

struct HookRunner::Running
{
    QString name;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<Timer> limit;
    QByteArray pending; // a line not yet ended
    qint64 passedOn = 0;
    bool cut = false;
    bool killed = false;
};

HookRunner::HookRunner(Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
    m_grace = m_scheduler.createTimer([this] {
        m_grace->stop();
        // Time is up for whatever still runs; the log hears how each ended.
        std::vector<std::unique_ptr<Running>> cut = std::move(m_running);
        m_running.clear();
        for (const auto &hook : cut) {
            hook->killed = true;
            hook->process->disconnect(this);
            endGroup(*hook);
            hook->process->waitForFinished(1000);
            emit finished(hook->name, QStringLiteral("killed at the exit after %1 s").arg(m_graceMs / 1000.0));
        }
        checkDone();
    });
}

HookRunner::~HookRunner()
{
    for (const auto &hook : m_running) {
        hook->process->disconnect(this);
        endGroup(*hook);
        hook->process->waitForFinished(1000);
    }
}

void HookRunner::endGroup(Running &hook)
{
    // The command leads a process group of its own (see run()): whatever it
    // started, a shell's sleep or a pipeline, ends with it.
    const qint64 pid = hook.process->processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    hook.process->kill();
}

void HookRunner::run(const QString &name, const QString &commandLine, const QMap<QString, QString> &environment)
{
    QStringList arguments = QProcess::splitCommand(commandLine);
    if (arguments.isEmpty())
        return;
    const QString program = arguments.takeFirst();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList inherited = env.keys();
    for (const QString &key : inherited) {
        if (key.startsWith(QLatin1String("KESTRIX_")))
            env.remove(key);
    }
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());

    auto hook = std::make_unique<Running>();
    Running *h = hook.get();
    h->name = name;
    h->process = std::make_unique<QProcess>();
    h->process->setProcessEnvironment(env);
    h->process->setProcessChannelMode(QProcess::MergedChannels);
    h->process->setInputChannelMode(QProcess::ManagedInputChannel);
    h->process->setProgram(program);
    h->process->setArguments(arguments);
    h->process->setChildProcessModifier([] {
        // A session and process group of its own, so that the time limit
        // ends all the command started; and the signals as a program
        // expects them, not as this one holds them.
        ::setsid();
        SignalBridge::restoreInChild();
    });
    const int limitMs = m_timeLimitMs;
    h->limit = m_scheduler.createTimer([this, h] {
        h->limit->stop();
        h->killed = true;
        endGroup(*h);
    });
    connect(h->process.get(), &QProcess::readyRead, this, [this, h] { readOutput(*h); });
    connect(h->process.get(), &QProcess::finished, this, [this, h, limitMs](int code, QProcess::ExitStatus status) {
        readOutput(*h);
        flushOutput(*h);
        QString how;
        if (h->killed)
            how = QStringLiteral("killed after %1 s").arg(limitMs / 1000.0);
        else if (status == QProcess::CrashExit)
            how = QStringLiteral("ended by a signal");
        else
            how = QStringLiteral("exit status %1").arg(code);
        ended(h, how);
    });
    connect(h->process.get(), &QProcess::errorOccurred, this, [this, h](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended(h, QStringLiteral("could not start: ") + h->process->errorString());
    });
    m_running.push_back(std::move(hook));
    emit started(name, program);
    h->limit->restart(limitMs);
    h->process->start();
    // A start that failed at once has ended the command already.
    const bool running = std::any_of(m_running.cbegin(), m_running.cend(), [h](const auto &r) { return r.get() == h; });
    // Nothing is fed in: a command that reads its input gets its end.
    if (running)
        h->process->closeWriteChannel();
}

void HookRunner::readOutput(Running &hook)
{
    const QByteArray bytes = hook.process->readAll();
    if (hook.cut)
        return;
    const qint64 room = MaxOutput - hook.passedOn;
    QByteArray taken = bytes.left(room);
    hook.passedOn += taken.size();
    if (bytes.size() > room)
        hook.cut = true;
    hook.pending += taken;
    qsizetype end;
    while ((end = hook.pending.indexOf('\n')) >= 0) {
        QByteArray line = hook.pending.left(end);
        hook.pending.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        emit outputLine(hook.name, QString::fromUtf8(line));
    }
    if (hook.cut) {
        flushOutput(hook);
        emit outputLine(hook.name, QStringLiteral("(more output dropped)"));
    }
}

void HookRunner::flushOutput(Running &hook)
{
    if (hook.pending.isEmpty())
        return;
    emit outputLine(hook.name, QString::fromUtf8(hook.pending));
    hook.pending.clear();
}

void HookRunner::ended(Running *hook, const QString &how)
{
    const auto it = std::find_if(m_running.begin(), m_running.end(), [hook](const auto &h) { return h.get() == hook; });
    if (it == m_running.end())
        return;
    std::unique_ptr<Running> done = std::move(*it);
    m_running.erase(it);
    done->limit->stop();
    done->process->disconnect(this);
    const QString name = done->name;
    // The process object may be inside its own signal: it goes later.
    done->process.release()->deleteLater();
    emit finished(name, how);
    checkDone();
}

void HookRunner::whenDone(int graceMs, std::function<void()> then)
{
    m_whenDone = std::move(then);
    if (m_running.empty()) {
        checkDone();
        return;
    }
    m_graceMs = graceMs;
    m_grace->restart(graceMs);
}

void HookRunner::checkDone()
{
    if (!m_running.empty() || !m_whenDone)
        return;
    m_grace->stop();
    auto then = std::move(m_whenDone);
    m_whenDone = nullptr;
    then();
}
