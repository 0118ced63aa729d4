#pragma once

#include "SshHostKey.h"

#include <QObject>

// Where the SFTP clients tell the program's window of a host key the user
// has not accepted yet, so that it can offer the one-time acceptance.
// One per process, on the UI thread.
class HostKeyNotices : public QObject
{
    Q_OBJECT
public:
    static HostKeyNotices &instance();

signals:
    void unknownHostKey(const SshHostKey &key);
};
