#include "ScriptedServer.h"

#include <QTimer>

ScriptedServer::ScriptedServer(const QByteArray &greeting, const QList<Rule> &rules, QObject *parent)
    : QObject(parent)
    , m_greeting(greeting)
    , m_rules(rules)
{
    m_control.listen(QHostAddress::LocalHost, 0);
    m_data.listen(QHostAddress::LocalHost, 0);
    connect(&m_control, &QTcpServer::newConnection, this, &ScriptedServer::onControlConnection);
    connect(&m_data, &QTcpServer::newConnection, this, &ScriptedServer::onDataConnection);
}

QByteArray ScriptedServer::expand(QByteArray reply) const
{
    const quint16 p = dataPort();
    QByteArray pasv = pasvHost;
    pasv.replace('.', ',');
    pasv += ',' + QByteArray::number(p / 256) + ',' + QByteArray::number(p % 256);
    reply.replace("{pasv}", pasv);
    reply.replace("{epsv}", "(|||" + QByteArray::number(p) + "|)");
    return reply;
}

void ScriptedServer::onControlConnection()
{
    QTcpSocket *socket = m_control.nextPendingConnection();
    if (!m_client && heldSeen < heldConnections) {
        ++heldSeen;
        m_held.append(socket);
        connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
        return;
    }
    if (m_client) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    m_client = socket;
    connect(socket, &QIODevice::readyRead, this, &ScriptedServer::onControlReadyRead);
    connect(socket, &QAbstractSocket::disconnected, this, [this] { controlClosed = true; });
    if (!m_greeting.isEmpty())
        send(m_greeting);
    if (!afterGreeting.isEmpty())
        send(afterGreeting);
}

void ScriptedServer::send(const QByteArray &bytes)
{
    if (!m_client)
        return;
    if (chunkBytes <= 0) {
        m_client->write(bytes);
        return;
    }
    const bool idle = m_outgoing.isEmpty();
    m_outgoing += bytes;
    if (idle)
        QTimer::singleShot(0, this, &ScriptedServer::sendNextChunk);
}

void ScriptedServer::sendNextChunk()
{
    if (!m_client || m_outgoing.isEmpty())
        return;
    m_client->write(m_outgoing.left(chunkBytes));
    m_client->flush();
    m_outgoing.remove(0, chunkBytes);
    if (!m_outgoing.isEmpty())
        QTimer::singleShot(chunkIntervalMs, this, &ScriptedServer::sendNextChunk);
}

void ScriptedServer::onControlReadyRead()
{
    if (!m_client)
        return;
    m_partial += m_client->readAll();
    qsizetype lf;
    while (m_client && (lf = m_partial.indexOf('\n')) >= 0) {
        QByteArray line = m_partial.left(lf);
        m_partial.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        transcript.append(QString::fromUtf8(line));
        rawTranscript.append(line);
        if (m_rules.isEmpty())
            continue;
        m_current = m_rules.takeFirst();
        if (!m_current.reply.isEmpty())
            send(expand(m_current.reply));
        if (m_current.after == After::CloseControl) {
            m_client->disconnectFromHost();
            return;
        }
    }
}

void ScriptedServer::onDataConnection()
{
    QTcpSocket *socket = m_data.nextPendingConnection();
    m_dataClient = socket;
    dataConnected = true;
    if (stallData) {
        // Read nothing: the kernel buffers fill and the client's writes back up.
        socket->setReadBufferSize(1);
        return;
    }
    connect(socket, &QIODevice::readyRead, this, &ScriptedServer::onDataReadyRead);
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        if (socket->isOpen())
            dataReceived += socket->readAll();
        if (m_current.after == After::CloseAfterDataBytes)
            return;
        dataClosedByClient = true;
        if (m_client && !m_current.replyWhenDataEnds.isEmpty())
            send(expand(m_current.replyWhenDataEnds));
    });
}

void ScriptedServer::onDataReadyRead()
{
    if (!m_dataClient)
        return;
    dataReceived += m_dataClient->readAll();
    if (m_current.after == After::CloseAfterDataBytes && dataReceived.size() >= m_current.dataBytes)
        closeAll();
}

void ScriptedServer::closeAll()
{
    if (m_dataClient)
        m_dataClient->abort();
    if (m_client)
        m_client->abort();
}
