#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

// One Kestrix per directory. The lock is a QLockFile, Kestrix.lock in the
// directory, held for the whole run: it names the process that holds it
// and counts as free once that process is gone, however it ended.
//
// A Kestrix with a window also listens on a local socket named after the
// directory, by which a second start on the same directory asks it to bring
// its window forward.
class InstanceLock : public QObject
{
    Q_OBJECT
public:
    enum class Result {
        Locked,         // this process holds the lock now
        HeldByAnother,  // a running Kestrix holds it
        Failed,         // the lock file cannot be made here (errorText())
    };

    explicit InstanceLock(const QString &directory, QObject *parent = nullptr);
    ~InstanceLock() override;

    static QString fileName(); // "Kestrix.lock"

    Result tryLock();
    // The process holding the lock, after HeldByAnother; 0 when unknown.
    qint64 holderPid() const;
    QString errorText() const;
    QString directory() const { return m_directory; }

    // The holder with a window: listen for the requests of later starts.
    bool listenForRaise();
    // A later start: asks the holder to bring its window forward. True when
    // a holder with a window answered.
    bool askHolderToRaise() const;

signals:
    void raiseRequested();

private:
    QString socketName() const;
    void answer();

    QString m_directory;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
