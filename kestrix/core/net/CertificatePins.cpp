/*
 * Keeps the SHA-256 fingerprints of servers' certificates in a text file, one pin for each
 * host:port, and checks the form of the lines as it reads them. trust() reads the whole file,
 * changes one entry and writes everything back, so a read that fails stops it before the old file
 * is touched. Trouble in reading is told through *error, which is empty after a good read and for
 * an absent file.
 */
#include "CertificatePins.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

namespace {

constexpr int Sha256Bytes = 32;

// Splits at the last colon, so the host part may hold colons itself: "[::1]:443" gives port 443.
// Spaces and control characters are refused, as a space separates the two fields of a line.
bool isHostPort(const QString &text)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == text.size() - 1)
        return false;
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return false;
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace

QString CertificatePins::fingerprint(const QSslCertificate &certificate)
{
    const QByteArray digest = certificate.digest(QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

// 32 bytes make 32 hex pairs and 31 colons, 32 * 3 - 1 = 95 characters, with the colons at indexes
// 2, 5, 8 and so on. Lower-case hex is refused: fingerprint() writes capitals, so one digest has
// one spelling.
bool CertificatePins::isFingerprint(const QString &text)
{
    if (text.size() != Sha256Bytes * 3 - 1)
        return false;
    for (int i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (i % 3 == 2) {
            if (u != ':')
                return false;
        } else if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'))) {
            return false;
        }
    }
    return true;
}

CertificatePins CertificatePins::read(const QString &path, QString *error)
{
    CertificatePins pins;
    error->clear();
    QFile file(path);
    if (!file.exists())
        return pins;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return pins;
    }
    // A trust file is a few lines; anything much larger is not one.
    const QByteArray content = file.read(1 << 20);
    if (!file.atEnd()) {
        *error = QStringLiteral("%1: too large for a trust file").arg(path);
        return pins;
    }
    // Counts the skipped lines too, so that the number in the error is the one an editor shows.
    int number = 0;
    for (const QByteArray &raw : content.split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() != 2 || !isHostPort(fields.at(0)) || !isFingerprint(fields.at(1))) {
            *error = QStringLiteral("%1, line %2: not \"host:port fingerprint\"").arg(path).arg(number);
            return CertificatePins();
        }
        // When a host:port stands in the file twice, the later line wins.
        pins.m_pins.insert(fields.at(0), fields.at(1));
    }
    return pins;
}

bool CertificatePins::write(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // Private before the first byte goes in: it says which servers are used.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray text("# Server certificates trusted by Kestrix: host:port SHA-256 fingerprint\n");
    for (auto it = m_pins.cbegin(); it != m_pins.cend(); ++it)
        text += it.key().toUtf8() + ' ' + it.value().toLatin1() + '\n';
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then
    // returns false and leaves the old file as it was.
    file.write(text);
    if (!file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool CertificatePins::trust(const QString &path, const QString &hostPort, const QString &fingerprint, QString *error)
{
    CertificatePins pins = read(path, error);
    if (!error->isEmpty())
        return false;
    pins.pin(hostPort, fingerprint);
    return pins.write(path, error);
}
