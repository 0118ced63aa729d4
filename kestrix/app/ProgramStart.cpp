#include "ProgramStart.h"

#include "CommandLine.h"
#include "DemoDirectory.h"
#include "PasswordCommand.h"
#include "TrustCertificateCommand.h"
#include "TrustHostCommand.h"
#include "ProgramDirectory.h"

#include "config/SampleTemplate.h"

#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "kestrix: %s\n", text.toLocal8Bit().constData());
}

} // namespace

ProgramStart::ProgramStart(const QCommandLineParser &parser, bool window)
{
    if (int(parser.isSet(KestrixOptions::dir())) + int(parser.isSet(KestrixOptions::configHome()))
            + int(parser.isSet(KestrixOptions::demo()))
        > 1) {
        say(parser.isSet(KestrixOptions::demo())
                ? QStringLiteral("--demo keeps its own directory; give no --dir or --config-home with it")
                : QStringLiteral("--dir and --config-home name two directories; give one"));
        m_finished = 1; // a wrong command line, as Qt's parser reports one
        return;
    }
    const ProgramDirectory directory = ProgramDirectory::choose(parser);
    if (!directory.isValid()) {
        say(directory.error);
        m_finished = 2;
        return;
    }
    if (parser.isSet(KestrixOptions::setPassword())) {
        // A prompt, and no tracker: Ctrl+C ends it as it ends any command.
        SignalBridge::releaseEndSignals();
        m_finished = PasswordCommand::run(parser.value(KestrixOptions::setPassword()), directory.path);
        return;
    }
    if (parser.isSet(KestrixOptions::trustHost())) {
        SignalBridge::releaseEndSignals();
        // An SSH host key for an sftp:// link, a certificate for a TLS one.
        const QString slot = parser.value(KestrixOptions::trustHost());
        m_finished = TrustHostCommand::handles(slot, directory.path)
                         ? TrustHostCommand::run(slot, directory.path)
                         : TrustCertificateCommand::run(slot, directory.path);
        return;
    }

    const QString shown = QDir::toNativeSeparators(directory.path);
    m_endSignals = std::make_unique<SignalBridge>();
    m_lock = std::make_unique<InstanceLock>(directory.path);
    switch (m_lock->tryLock()) {
    case InstanceLock::Result::Locked:
        break;
    case InstanceLock::Result::HeldByAnother: {
        const bool raised = window && m_lock->askHolderToRaise();
        say(QStringLiteral("%1 is in use by another Kestrix (process %2)%3")
                .arg(shown)
                .arg(m_lock->holderPid())
                .arg(raised ? QStringLiteral("; its window was brought forward") : QString()));
        m_lock.reset();
        m_finished = 2;
        return;
    }
    case InstanceLock::Result::Failed:
        // A directory Kestrix cannot write a lock into may still hold
        // settings to read; it runs, but a second one would not be noticed.
        say(QStringLiteral("cannot lock %1: %2; a second Kestrix there would not be noticed")
                .arg(shown, m_lock->errorText()));
        break;
    }
    if (!QDir::setCurrent(directory.path)) {
        say(QStringLiteral("cannot change to %1").arg(shown));
        m_lock.reset();
        m_finished = 2;
        return;
    }
    if (parser.isSet(KestrixOptions::demo())) {
        const QString error = DemoDirectory::prepare(directory.path, SampleTemplate::installedPath());
        if (!error.isEmpty()) {
            say(error);
            m_lock.reset();
            m_finished = 2;
            return;
        }
        m_notices = DemoDirectory::notices(directory.path, DemoDirectory::hasDefaultRoute());
        for (const QString &notice : m_notices)
            say(notice);
    }
    if (window)
        m_lock->listenForRaise();
}

ProgramStart::~ProgramStart() = default;
