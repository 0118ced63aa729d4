#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A check-ip web server on loopback that the test scripts: every request
// is counted and answered with the body set (an empty body never answers).
class CheckIpResponder : public QObject
{
    Q_OBJECT
public:
    explicit CheckIpResponder(QObject *parent = nullptr)
        : QObject(parent)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_clients.append(socket);
                auto *request = new QByteArray;
                connect(socket, &QObject::destroyed, this, [request] { delete request; });
                connect(socket, &QIODevice::readyRead, this, [this, socket, request] {
                    *request += socket->readAll();
                    if (!request->contains("\r\n\r\n"))
                        return;
                    ++requests;
                    request->clear();
                    if (body.isEmpty())
                        return; // silent
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }

    QByteArray body;
    int requests = 0;

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_clients;
};
