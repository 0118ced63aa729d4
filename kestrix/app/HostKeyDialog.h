#pragma once

#include "core/net/SshHostKey.h"

#include <QDialog>

class QLabel;

// The one-time acceptance of an SFTP server's host key, offered when a
// connection was refused on a key the user has not accepted: the host,
// the key's type and SHA256 fingerprint (to compare with what the server's
// administrator gives, e.g. `ssh-keygen -lf` on the server), and Trust or
// Cancel. Trust appends the key to ~/.ssh/known_hosts; the next run uses it.
class HostKeyDialog : public QDialog
{
    Q_OBJECT
public:
    HostKeyDialog(const SshHostKey &key, QWidget *parent = nullptr);

    // Shows the dialog for key, unless one for the same host is open
    // already (retries are refused on the same key): that one comes forward.
    static void offer(QWidget *parent, const SshHostKey &key);

    const SshHostKey &key() const { return m_key; }
    // Writes the key; false with the reason shown when it cannot.
    bool trust();

private:
    SshHostKey m_key;
    QLabel *m_error = nullptr;
};
