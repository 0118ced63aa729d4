#pragma once

#include "StunMessage.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

#include <functional>

// A STUN server on loopback that the test scripts: every request it
// receives is kept, and answered by the test's function (an empty answer
// sends nothing).
class StunResponder : public QObject
{
    Q_OBJECT
public:
    // The answer to a request, given its transaction id and the address
    // and port it came from.
    using Answer = std::function<QByteArray(const QByteArray &transactionId, const QHostAddress &from, quint16 port)>;

    explicit StunResponder(const QHostAddress &address = QHostAddress::LocalHost, QObject *parent = nullptr)
        : QObject(parent)
    {
        m_socket.bind(address, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                requests.append(d.data());
                if (!answer)
                    continue;
                const QByteArray reply = answer(d.data().mid(8, Stun::TransactionIdSize), d.senderAddress(),
                                                quint16(d.senderPort()));
                if (!reply.isEmpty())
                    m_socket.writeDatagram(reply, d.senderAddress(), quint16(d.senderPort()));
            }
        });
    }

    quint16 port() const { return m_socket.localPort(); }
    QString hostPort() const
    {
        const QHostAddress a = m_socket.localAddress();
        return a.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]:%2").arg(a.toString()).arg(port())
                                                              : QStringLiteral("%1:%2").arg(a.toString()).arg(port());
    }

    // A success response mapping to address:port.
    static Answer mapping(const QHostAddress &address, quint16 port = 40000)
    {
        return [address, port](const QByteArray &id, const QHostAddress &, quint16) {
            return Stun::message(Stun::BindingSuccess, id,
                                 Stun::attribute(Stun::XorMappedAddress, Stun::xorAddressValue(address, port, id)));
        };
    }
    // The same bytes whatever was asked.
    static Answer always(const QByteArray &bytes)
    {
        return [bytes](const QByteArray &, const QHostAddress &, quint16) { return bytes; };
    }

    Answer answer;
    QList<QByteArray> requests;

private:
    QUdpSocket m_socket;
};
