#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>

// What a server started by peers/peers.py left for the tests in
// $KX_NET_PEERS/<name>/info.json.
struct PeerInfo
{
    QJsonObject values;
    QString error;

    static PeerInfo load(const QString &name)
    {
        PeerInfo info;
        const QString root = qEnvironmentVariable("KX_NET_PEERS");
        QFile file(root + QLatin1Char('/') + name + QStringLiteral("/info.json"));
        if (root.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            info.error = QStringLiteral("peer %1 is not running (run the tests through ctest)").arg(name);
            return info;
        }
        info.values = QJsonDocument::fromJson(file.readAll()).object();
        return info;
    }

    bool isValid() const { return error.isEmpty(); }
    int port(const char *key = "port") const { return values.value(QLatin1String(key)).toInt(); }
    QString text(const char *key) const { return values.value(QLatin1String(key)).toString(); }
    QString hostPort(const char *key = "port") const { return QStringLiteral("127.0.0.1:%1").arg(port(key)); }
    QList<QSslCertificate> certificates() const { return QSslCertificate::fromPath(text("cert")); }
};
