#pragma once

#include "ComponentTypes.h"

#include <QObject>

// The FTP client component: asynchronous, one control connection at a
// time, notices delivered on the UI thread. A call never emits a notice
// before it has returned.
class FtpClient : public QObject
{
    Q_OBJECT
public:
    enum TransferState { TransferBegun = 1, TransferData = 3, TransferEnded = 5 };

    using QObject::QObject;
    ~FtpClient() override = default;

    virtual ConnectionState connectionState() const = 0;
    virtual ProtocolState protocolState() const = 0;
    virtual bool isBusy() const = 0;
    virtual QString lastReply() const = 0;
    virtual QString connectionStateText() const = 0;
    // The transport's name in panel 3 and the log ("FTP", "SFTP", "WebDAV",
    // "folder"): the error line reads "<kind> ERROR[host]n:reason".
    virtual QString kindName() const { return QStringLiteral("FTP"); }

    // Idle: connection state 6 and protocol state Base together.
    bool isIdle() const
    {
        return connectionState() == ConnectionState::Disconnected && protocolState() == ProtocolState::Base;
    }

    // Opens the control connection to host ("host", "host:port",
    // "[v6]:port", optionally "ftps://" or "ftpes://"). A host that cannot
    // even be tried fails at once and leaves the state at 6.
    virtual CallResult connectToHost(const QString &host) = 0;
    // The password of the log-on to come, masked in every reply and error
    // text of the connection from its first byte on (a greeting may echo
    // it). Set before connectToHost; the connection's end forgets it.
    virtual void setSecret(const QString &password) = 0;
    // A private key file of the link's own, for transports that log on
    // with keys (SFTP); others have no use for it. Set before connectToHost.
    virtual void setKeyFile(const QString &path) { Q_UNUSED(path) }
    // A PEM file of CA certificates the TLS connections to come trust
    // beside the system's store (the link's or mailbox's own CA); empty for
    // none. A component without TLS has nothing to do with it.
    virtual void setCaFile(const QString &path) { Q_UNUSED(path) }
    // Allowed in state Connected once the protocol state has left Base.
    virtual CallResult authenticate(const QString &user, const QString &password) = 0;
    // Uploads localPath as remoteName; fails at once when it cannot start.
    virtual CallResult putFile(const QString &localPath, const QString &remoteName) = 0;
    // Logs off and closes; ends in state 6 and Base.
    virtual void quit() = 0;
    // Abandons the operation in progress and drops the connection at once:
    // the component is idle (state 6, Base) when the call returns, so a new
    // attempt can follow straight away. The program always quits after it.
    virtual void cancel() = 0;

signals:
    void error(int number, const QString &description);
    // The connection state has changed to state (a ConnectionState).
    void stateChanged(int state);
    void protocolStateChanged(int state);
    void logonComplete();
    void transferProgress(int state, qint64 bytes);
};
