#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Brings SIGTERM, SIGINT and SIGHUP into the event loop: the handler only
// writes a byte to a socket pair, a QSocketNotifier reads it on the UI
// thread.
class SignalBridge : public QObject
{
    Q_OBJECT
public:
    explicit SignalBridge(QObject *parent = nullptr);
    ~SignalBridge() override;

    bool isInstalled() const { return m_notifier != nullptr; }

    // From the first line of main: the end signals wait, blocked, until a
    // bridge stands, which takes what came meanwhile (its constructor
    // installs the handler, then unblocks them). A signal that comes before
    // would otherwise end the program the default way, nothing saved.
    static void holdEndSignals();
    // For a path that never makes a bridge (a command-line command, a
    // prompt): the end signals act as they always did, one that came
    // meanwhile at once.
    static void releaseEndSignals();
    // In a child between fork and exec (QProcess::setChildProcessModifier):
    // no signal blocked and the end signals at their default action, so a
    // program the child runs can be ended by SIGTERM. Only async-signal-safe
    // calls.
    static void restoreInChild();

    // Where no child modifier runs (QProcess::startDetached): while it
    // lives, the end signals and SIGPIPE are blocked, and those this
    // process ignores are at their default action, which a child started
    // meanwhile inherits. The old dispositions come back before the
    // signals are unblocked, so none is lost or acted on by default here.
    class DefaultsForChild
    {
    public:
        DefaultsForChild();
        ~DefaultsForChild();
        DefaultsForChild(const DefaultsForChild &) = delete;
        DefaultsForChild &operator=(const DefaultsForChild &) = delete;

    private:
        struct Saved;
        std::unique_ptr<Saved> m_saved;
    };

signals:
    void terminationRequested(int signalNumber);

private:
    static void handler(int signalNumber);
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
