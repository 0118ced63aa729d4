/*
 * Turns the end signals into the Qt signal terminationRequested. handler() writes the signal
 * number into a socket pair, the notifier wakes on the other end, and readSignal() emits the
 * number from the event loop. The pair is global because a signal handler is given no object, so
 * only one bridge may stand at a time. restoreInChild() and DefaultsForChild keep this process's
 * blocked and ignored signals from reaching the programs it starts.
 */
#include "SignalBridge.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1}; // written by the signal handler only
// The requests to end: from a service manager, Ctrl+C, and the terminal
// being closed.
constexpr int EndSignals[] = {SIGTERM, SIGINT, SIGHUP};
}

SignalBridge::SignalBridge(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        // No bridge: the signals end the program as they would without one.
        releaseEndSignals();
        return;
    }
    // The order matters: the pair comes before the handlers that write to it, and the handlers
    // before the unblocking, or a held signal would still meet the default action.
    m_notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalBridge::readSignal);

    struct sigaction action = {};
    action.sa_handler = &SignalBridge::handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : EndSignals)
        sigaction(signalNumber, &action, nullptr);
    // What was held since the start is delivered now, into the pipe.
    releaseEndSignals();
}

void SignalBridge::holdEndSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : EndSignals)
        sigaddset(&set, signalNumber);
    // This sets the mask of the calling thread; threads it starts later inherit it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SignalBridge::releaseEndSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : EndSignals)
        sigaddset(&set, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void SignalBridge::restoreInChild()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : EndSignals)
        sigaction(signalNumber, &action, nullptr);
    // Ignored signals stay ignored across exec, so SIGPIPE is put back too.
    sigaction(SIGPIPE, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// changed marks the signals whose action was replaced, so the destructor restores those and leaves
// the others alone.
struct SignalBridge::DefaultsForChild::Saved
{
    static constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
    sigset_t mask;
    struct sigaction actions[std::size(Signals)];
    bool changed[std::size(Signals)] = {};
};

// The saved mask belongs to the calling thread, so the object must be destroyed on the thread that
// made it.
SignalBridge::DefaultsForChild::DefaultsForChild()
    : m_saved(std::make_unique<Saved>())
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : Saved::Signals)
        sigaddset(&set, signalNumber);
    pthread_sigmask(SIG_BLOCK, &set, &m_saved->mask);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (size_t i = 0; i < std::size(Saved::Signals); ++i) {
        // A caught signal is at its default after exec anyway.
        if (sigaction(Saved::Signals[i], nullptr, &m_saved->actions[i]) == 0
            && m_saved->actions[i].sa_handler == SIG_IGN)
            m_saved->changed[i] = sigaction(Saved::Signals[i], &byDefault, nullptr) == 0;
    }
}

SignalBridge::DefaultsForChild::~DefaultsForChild()
{
    // Setting a signal back to ignored also discards one that is pending, so the unblocking below
    // does not deliver it.
    for (size_t i = 0; i < std::size(Saved::Signals); ++i) {
        if (m_saved->changed[i])
            sigaction(Saved::Signals[i], &m_saved->actions[i], nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &m_saved->mask, nullptr);
}

SignalBridge::~SignalBridge()
{
    // Without a notifier the constructor returned before it installed a handler, so there is
    // nothing to undo.
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int signalNumber : EndSignals)
        sigaction(signalNumber, &action, nullptr);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

void SignalBridge::handler(int signalNumber)
{
    // The handler may interrupt any thread between a failed call and its
    // look at errno.
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // write() is among the calls allowed in a signal handler; emitting a Qt signal here would not
    // be.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
    errno = savedErrno;
}

void SignalBridge::readSignal()
{
    // Takes one byte a call; if more are waiting, the notifier fires again.
    char byte = 0;
    if (::read(g_signalPipe[1], &byte, 1) == 1)
        emit terminationRequested(int(byte));
}
