#pragma once

#include <QMap>
#include <QSslCertificate>
#include <QString>

// The server certificates the user has trusted once, each for one server:
// the private file Kestrix.trust beside Kestrix.INI, a line per server,
//
//   host:port AB:CD:...:EF
//
// the certificate's SHA-256 fingerprint in hex pairs. Lines starting with
// "#" and empty lines are skipped; any other line that is not of that form
// makes the whole file unreadable, so a damaged file trusts nothing.
class CertificatePins
{
public:
    // The file's name; relative, it stands beside Kestrix.INI in the
    // program's directory, which is the current one.
    static inline const QString FileName = QStringLiteral("Kestrix.trust");

    // An absent file is an empty set; *error is set when the file exists
    // but cannot be read or holds a line that is not a pin.
    static CertificatePins read(const QString &path, QString *error);

    // Writes the set to path, mode 0600, replacing the old file at once.
    bool write(const QString &path, QString *error) const;

    // Adds (or replaces) the pin of hostPort in the file at path, keeping
    // the others; refuses to touch a file that does not read as pins.
    static bool trust(const QString &path, const QString &hostPort, const QString &fingerprint, QString *error);

    // The fingerprint pinned for "host:port", empty when there is none.
    QString pinFor(const QString &hostPort) const { return m_pins.value(hostPort); }
    void pin(const QString &hostPort, const QString &fingerprint) { m_pins.insert(hostPort, fingerprint); }
    bool isEmpty() const { return m_pins.isEmpty(); }

    // "AB:CD:...": the SHA-256 digest of the certificate's DER form, as
    // openssl x509 -fingerprint -sha256 writes it.
    static QString fingerprint(const QSslCertificate &certificate);
    static bool isFingerprint(const QString &text);

private:
    QMap<QString, QString> m_pins;
};
