#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

// A window timer: an interval, an enabled flag, and a handler that runs on
// the UI thread each time the interval elapses while it is enabled.
// start() enables it and (re)starts the countdown; setInterval() on an
// enabled timer restarts it with the new interval. An enabled timer whose
// interval is 0 stays enabled but never fires, as a window timer does.
class Timer
{
public:
    virtual ~Timer() = default;
    virtual void setInterval(int milliseconds) = 0;
    virtual int interval() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    // "Stop it, set the interval, start it": the common way a step arms a timer.
    void restart(int milliseconds)
    {
        stop();
        setInterval(milliseconds);
        start();
    }

    // The name the timer is known by outside its owner, as the window's
    // timers are; empty for the unnamed ones.
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

private:
    QString m_name;
};

// Everything that happens later goes through here: the program uses the
// Qt event loop, tests use VirtualScheduler, which advances time at will.
class Scheduler
{
public:
    virtual ~Scheduler() = default;

    // A new timer, disabled and without an interval, like a window timer at
    // window creation. The handler runs until the timer is destroyed.
    virtual std::unique_ptr<Timer> createTimer(std::function<void()> handler) = 0;

    // Runs the call on a later pass of the event loop, after what is pending.
    virtual void post(std::function<void()> call) = 0;

    // Milliseconds of the scheduler's monotonic time since it was made.
    virtual qint64 elapsed() const = 0;
};
