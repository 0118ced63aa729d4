#pragma once

#include "FtpClient.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The publishing component of every kind: at each connect it picks the
// transport by the host's scheme ("file:///srv/www" a folder, "ftpes://h"
// or a bare host FTP) and forwards every call and notice of the one it
// picked, so a publishing run drives one component whatever the link.
// Each kind's client is made on first use and kept. A scheme no kind
// claims fails at once, as a host that cannot be connected to.
class TransportSwitch : public FtpClient
{
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<FtpClient>()>;

    explicit TransportSwitch(QObject *parent = nullptr);
    ~TransportSwitch() override;

    // Registers a kind for hosts behind one of prefixes (compared without
    // regard to case); an empty prefix stands for a host without a scheme.
    // The first kind registered is the one shown before any connection.
    void addKind(const QStringList &prefixes, Factory factory);

    ConnectionState connectionState() const override;
    ProtocolState protocolState() const override;
    bool isBusy() const override;
    QString lastReply() const override;
    QString connectionStateText() const override;
    QString kindName() const override;

    CallResult connectToHost(const QString &host) override;
    void setSecret(const QString &password) override;
    void setKeyFile(const QString &path) override;
    void setCaFile(const QString &path) override;
    CallResult authenticate(const QString &user, const QString &password) override;
    CallResult putFile(const QString &localPath, const QString &remoteName) override;
    void quit() override;
    void cancel() override;

private:
    struct Kind
    {
        QStringList prefixes;
        Factory factory;
        std::unique_ptr<FtpClient> client;
    };

    // The kind host is for; nullptr when no kind claims its scheme.
    Kind *kindFor(const QString &host);
    FtpClient *clientOf(Kind &kind);
    // The client of the last connect, or the first kind's before any.
    FtpClient *current() const;
    void forwardNotices(FtpClient *client);

    std::vector<std::unique_ptr<Kind>> m_kinds;
    FtpClient *m_current = nullptr;
    QString m_secret;
    bool m_secretSet = false;
    QString m_keyFile;
    QString m_caFile;
};
