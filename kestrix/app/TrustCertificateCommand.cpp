#include "TrustCertificateCommand.h"

#include "config/ConfigFile.h"
#include "core/TextBuffer.h"
#include "core/net/CertificateFetcher.h"
#include "core/net/CertificatePins.h"
#include "core/net/CertificateText.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

void say(std::FILE *out, const QString &text)
{
    std::fprintf(out, "%s\n", text.toLocal8Bit().constData());
    std::fflush(out);
}

// The value of key as the program reads it: the first whole-word
// occurrence, past the next "=", up to the next ";".
QString valueOf(const TextBuffer &text, const QString &key)
{
    const qsizetype at = text.findWord(key);
    if (at < 0)
        return {};
    const qsizetype equals = text.findChar(QLatin1Char('='), at);
    if (equals < 0)
        return {};
    const qsizetype end = text.findChar(QLatin1Char(';'), equals + 1);
    return text.mid(equals + 1, end < 0 ? -1 : end - equals - 1);
}

QString readAnswer(std::FILE *answers)
{
    QByteArray line;
    for (int c = std::fgetc(answers); c != EOF && c != '\n'; c = std::fgetc(answers))
        line.append(char(c));
    return QString::fromLocal8Bit(line).trimmed();
}

} // namespace

std::optional<TrustCertificateCommand::Slot> TrustCertificateCommand::parseSlot(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(link|mail|mailbox)([1-5])$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return Slot{!match.captured(1).startsWith(QLatin1String("link"), Qt::CaseInsensitive), match.captured(2).toInt()};
}

int TrustCertificateCommand::run(const QString &slotText, const QString &directory, std::FILE *answers,
                                 std::FILE *out)
{
    const auto slot = parseSlot(slotText);
    if (!slot) {
        say(out, QStringLiteral("kestrix: --trust-host takes link1 to link5 or mail1 to mail5, not \"%1\"").arg(slotText));
        return 1;
    }
    const QString n = QString::number(slot->number);
    const QString hostKey = (slot->mailbox ? QStringLiteral("POPServer") : QStringLiteral("RemoteHost")) + n;
    const QString caKey = (slot->mailbox ? QStringLiteral("POPCAFile") : QStringLiteral("CAFile")) + n;
    const QString iniPath = QDir(directory).filePath(ConfigFile::FileName);
    TextBuffer ini;
    if (!QFileInfo::exists(iniPath) || !ini.loadFile(iniPath)) {
        say(out, QStringLiteral("kestrix: cannot read %1").arg(QDir::toNativeSeparators(iniPath)));
        return 2;
    }
    const QString host = valueOf(ini, hostKey);
    if (host.trimmed().isEmpty()) {
        say(out, QStringLiteral("kestrix: %1 has no server (%2 in %3)").arg(slotText, hostKey, iniPath));
        return 2;
    }
    TlsPolicy policy;
    QString caFile = valueOf(ini, caKey);
    // A relative CA file is beside Kestrix.INI, as the program reads it.
    if (!caFile.isEmpty() && QFileInfo(caFile).isRelative())
        caFile = QDir(directory).filePath(caFile);
    policy.setCaFile(caFile);

    CertificateFetcher fetcher;
    if (!fetcher.fetch(slot->mailbox ? CertificateFetcher::Service::Mailbox : CertificateFetcher::Service::Publishing,
                       host, policy)) {
        say(out, QStringLiteral("kestrix: %1").arg(fetcher.error()));
        return 2;
    }
    QEventLoop loop;
    QObject::connect(&fetcher, &CertificateFetcher::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (!fetcher.error().isEmpty()) {
        say(out, QStringLiteral("kestrix: %1").arg(fetcher.error()));
        return 2;
    }

    const QString hostPort = fetcher.hostPort();
    say(out, QStringLiteral("Certificate of %1 (%2 of %3):").arg(hostPort, hostKey, slotText));
    for (const auto &[label, value] : CertificateText::details(fetcher.certificate()))
        say(out, QStringLiteral("  %1: %2").arg(label, -20).arg(value));
    if (fetcher.complaints().isEmpty()) {
        say(out, QStringLiteral("The system's certificate store%1 vouches for it: nothing to pin.")
                     .arg(caFile.isEmpty() ? QString() : QStringLiteral(" or the CA file")));
        return 0;
    }
    say(out, QStringLiteral("  Not trusted because: %1").arg(CertificateText::reasons(fetcher.complaints())));

    const QString trustPath = QDir(directory).filePath(CertificatePins::FileName);
    QString problem;
    const CertificatePins pins = CertificatePins::read(trustPath, &problem);
    if (!problem.isEmpty()) {
        say(out, QStringLiteral("kestrix: %1; nothing was changed").arg(problem));
        return 2;
    }
    const QString fingerprint = CertificatePins::fingerprint(fetcher.certificate());
    const QString pinned = pins.pinFor(hostPort);
    if (pinned == fingerprint) {
        say(out, QStringLiteral("This certificate is pinned already in %1.").arg(trustPath));
        return 0;
    }
    if (!pinned.isEmpty())
        say(out, QStringLiteral("  CHANGED: the certificate trusted for %1 was %2. Trust the new one only if you "
                                "know the server's certificate was replaced.")
                     .arg(hostPort, pinned));
    std::fprintf(out, "Trust this certificate for %s? [y/N] ", hostPort.toLocal8Bit().constData());
    std::fflush(out);
    const QString answer = readAnswer(answers).toLower();
    if (answer != QLatin1String("y") && answer != QLatin1String("yes")) {
        say(out, QStringLiteral("Not trusted; nothing was changed."));
        return 3;
    }
    if (!CertificatePins::trust(trustPath, hostPort, fingerprint, &problem)) {
        say(out, QStringLiteral("kestrix: %1").arg(problem));
        return 2;
    }
    say(out, QStringLiteral("Pinned for %1 in %2.").arg(hostPort, QDir::toNativeSeparators(trustPath)));
    return 0;
}
