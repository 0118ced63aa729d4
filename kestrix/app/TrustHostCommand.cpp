#include "TrustHostCommand.h"

#include "config/ConfigFile.h"
#include "core/MainWindowModel.h"
#include "core/TrackerState.h"
#include "core/net/HostSpec.h"
#include "core/net/KnownHosts.h"
#include "core/net/SftpClient.h"
#include "core/net/SftpSession.h"

#include <QDir>
#include <QRegularExpression>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "kestrix: %s\n", text.toLocal8Bit().constData());
}

bool answeredYes(const QString &question)
{
    std::fprintf(stderr, "%s", question.toLocal8Bit().constData());
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line))
        return false;
    const QString answer = QString::fromLocal8Bit(line.c_str()).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

} // namespace

int TrustHostCommand::slotOf(const QString &slot)
{
    static const QRegularExpression form(QStringLiteral("^link([1-5])$"), QRegularExpression::CaseInsensitiveOption);
    const auto match = form.match(slot);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

namespace {

// The host field of link n as the settings in directory have it.
QString linkHost(int n, const QString &directory)
{
    TrackerSettings settings;
    SlotTable<LinkProfile> links;
    SlotTable<MailboxProfile> mailboxes;
    MainWindowModel window;
    TrackerState state;
    state.ConfigDirectory = directory;
    ConfigFile config(settings, links, mailboxes, window, state);
    config.ReadConfiguration();
    return links[n].RemoteHost;
}

} // namespace

bool TrustHostCommand::handles(const QString &slot, const QString &directory)
{
    const int n = slotOf(slot);
    return n != 0 && SftpClient::handles(linkHost(n, directory));
}

int TrustHostCommand::run(const QString &slot, const QString &directory)
{
    const int n = slotOf(slot);
    if (n == 0) {
        say(QStringLiteral("--trust-host takes link1 to link5, not \"%1\"").arg(slot));
        return 1;
    }
    const QString host = linkHost(n, directory);
    if (!SftpClient::handles(host)) {
        say(QStringLiteral("link %1's host \"%2\" is not an sftp:// host: it has no host key to trust").arg(n).arg(host));
        return 2;
    }
    const HostSpec spec = HostSpec::parse(host, SftpClient::DefaultPort, SftpClient::schemes());
    if (!spec.isValid()) {
        say(QStringLiteral("link %1's host \"%2\": %3").arg(n).arg(host, spec.errorString()));
        return 2;
    }

    // A command, not the window: the session runs on this thread and its
    // reports arrive at once.
    SftpSession session(std::make_shared<SftpControl>());
    bool opened = false;
    SshHostKey unknown;
    QString failure;
    QObject::connect(&session, &SftpSession::opened, [&] { opened = true; });
    QObject::connect(&session, &SftpSession::hostKeyUnknown, [&](const SshHostKey &key) { unknown = key; });
    QObject::connect(&session, &SftpSession::failed,
                     [&](int, const QString &description, bool) { failure = description; });
    SftpEndpoint endpoint;
    endpoint.host = spec.host();
    endpoint.port = spec.port();
    endpoint.sshDirectory = KnownHosts::sshDirectory();
    endpoint.knownHostsFile = KnownHosts::filePath();
    endpoint.timeoutSeconds = SftpClient::DefaultStepTimeoutSeconds;
    session.open(endpoint);

    const QString file = QDir::toNativeSeparators(KnownHosts::filePath());
    if (opened) {
        std::printf("%s %s %s\n", qPrintable(session.hostKey().knownHostsName()), qPrintable(session.hostKey().type),
                    qPrintable(session.hostKey().fingerprint));
        say(QStringLiteral("the host key of %1 is trusted already (%2)").arg(session.hostKey().knownHostsName(), file));
        return 0;
    }
    if (!unknown.isValid()) {
        say(failure.isEmpty() ? QStringLiteral("no answer from %1").arg(host) : failure);
        return 2;
    }
    std::printf("%s %s %s\n", qPrintable(unknown.knownHostsName()), qPrintable(unknown.type),
                qPrintable(unknown.fingerprint));
    std::fflush(stdout);
    if (!answeredYes(QStringLiteral("Trust the host key of %1 (%2 %3) and add it to %4? [y/N] ")
                         .arg(unknown.knownHostsName(), unknown.type, unknown.fingerprint, file))) {
        say(QStringLiteral("nothing was changed"));
        return 2;
    }
    QString reason;
    if (!KnownHosts::append(unknown, &reason)) {
        say(QStringLiteral("cannot write %1: %2").arg(file, reason));
        return 2;
    }
    say(QStringLiteral("the host key of %1 is added to %2").arg(unknown.knownHostsName(), file));
    return 0;
}
