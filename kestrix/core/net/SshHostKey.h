#pragma once

#include <QMetaType>
#include <QString>

// A server's host key as the known-hosts file and the user see it.
struct SshHostKey
{
    QString host;       // as the link names it
    quint16 port = 22;
    QString type;       // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"
    QString base64;     // the public key blob
    QString fingerprint; // OpenSSH's form, "SHA256:..."

    bool isValid() const { return !host.isEmpty() && !type.isEmpty() && !base64.isEmpty(); }
    // The host as OpenSSH writes it in known_hosts: "host", or "[host]:port"
    // when the port is not 22.
    QString knownHostsName() const;
    // One known_hosts line, with its line end.
    QByteArray knownHostsLine() const;
};

Q_DECLARE_METATYPE(SshHostKey)
