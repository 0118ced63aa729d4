#include "TrackerHost.h"

#include "NetworkComponents.h"
#include "SecretServiceKeeper.h"

#include "clock/SystemClockSetter.h"
#include "config/ConfigFile.h"
#include "core/NetworkManagerDialUp.h"
#include "tracker/Tracker.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QRegularExpression>

#include <cstdio>

namespace {

Tracker::Options systemOptions(bool trayAvailable)
{
    Tracker::Options options;
    options.scramblingKey = ConfigFile::scramblingKey();
    options.trayAvailable = trayAvailable;
    options.clockSetter = std::make_shared<SystemClockSetter>();
    options.dialUpService = std::make_shared<NetworkManagerDialUp>(QDBusConnection::systemBus());
    // The program's directory is the working one by now.
    options.passwordKeeper = std::make_shared<SecretServiceKeeper>(QDir::currentPath());
    return options;
}

// path as one shell word, for a command the user may copy.
QString shellWord(const QString &path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

TrackerHost::TrackerHost(bool trayAvailable, SignalBridge &endSignals, SoundPlayer *sound)
    : m_tracker(std::make_unique<Tracker>(m_scheduler, m_clock, m_records, makeNetworkComponents(), systemOptions(trayAvailable)))
{
    m_tracker->setSoundPlayer(sound);
    Tracker *tracker = m_tracker.get();
    QObject::connect(&endSignals, &SignalBridge::terminationRequested, tracker, [tracker] { tracker->terminate(); });
    QObject::connect(
        tracker, &Tracker::exited, QCoreApplication::instance(),
        [tracker] { QCoreApplication::exit(tracker->exitStatus()); },
        Qt::QueuedConnection);
}

TrackerHost::~TrackerHost() = default;

int TrackerHost::exec()
{
    m_tracker->StartTracker();
    warnOfUnreadablePasswords();
    return QCoreApplication::exec();
}

void TrackerHost::warnOfUnreadablePasswords()
{
    // The stored text is never shown: it may be a password in clear.
    for (const QString &key : m_tracker->config().unreadablePasswords()) {
        const bool mailbox = key.startsWith(QLatin1String("POP"));
        const QString slot = key.right(1);
        const QString text =
            QStringLiteral("%1 in %2 is not a password as Kestrix stores it (scrambled, in hexadecimal): %3 %4 goes "
                           "without a password, and the next save leaves it empty. Set it with: kestrix --dir %5 "
                           "--set-password %3%4")
                .arg(key, QDir::toNativeSeparators(m_tracker->config().filePath()),
                     mailbox ? QStringLiteral("mailbox") : QStringLiteral("link"), slot,
                     shellWord(QDir::toNativeSeparators(m_records.state.ConfigDirectory)));
        std::fprintf(stderr, "kestrix: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        if (m_showStartWarning)
            m_showStartWarning(text);
    }
}
