#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A line-protocol server on 127.0.0.1, port 0, that plays a fixed script
// for one client: it sends a greeting, then answers each received line with
// the next rule's reply and keeps the exact transcript of what it received.
// A second listener stands ready as a passive-mode data port.
//
// In replies, "{pasv}" becomes "h1,h2,h3,h4,p1,p2" naming a foreign
// address (pasvHost) with the data port, "{epsv}" becomes "(|||port|)".
class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    enum class After {
        Nothing,
        CloseControl,        // drop the control connection after the reply
        CloseAfterDataBytes, // drop data and control once dataBytes have arrived
    };
    struct Rule
    {
        QByteArray reply;             // sent when the next line arrives
        QByteArray replyWhenDataEnds = {}; // sent when the client closes the data connection
        After after = After::Nothing;
        qint64 dataBytes = 0;
    };

    explicit ScriptedServer(const QByteArray &greeting, const QList<Rule> &rules, QObject *parent = nullptr);

    quint16 port() const { return m_control.serverPort(); }
    quint16 dataPort() const { return m_data.serverPort(); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

    QByteArray pasvHost = "10.9.8.7";
    // Hostile manners, for the program's error paths:
    int heldConnections = 0;   // connections before the scripted one: held open, never answered (a probe line)
    int chunkBytes = 0;        // > 0: what is sent goes out in pieces of this many bytes...
    int chunkIntervalMs = 0;   // ...one piece every so many milliseconds (0: each on the next pass)
    QByteArray afterGreeting;  // raw bytes right behind the greeting (a flood, an endless line)
    int heldSeen = 0;          // held connections accepted so far
    bool stallData = false;   // accept the data connection but never read it
    QStringList transcript;   // every line received on the control connection
    QList<QByteArray> rawTranscript; // the same lines as the bytes received
    QByteArray dataReceived;
    bool dataConnected = false;
    bool dataClosedByClient = false;
    bool controlClosed = false;

private:
    void onControlConnection();
    void onControlReadyRead();
    void onDataConnection();
    void onDataReadyRead();
    QByteArray expand(QByteArray reply) const;
    void closeAll();
    void send(const QByteArray &bytes);
    void sendNextChunk();

    QTcpServer m_control;
    QTcpServer m_data;
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_dataClient;
    QByteArray m_greeting;
    QList<Rule> m_rules;
    Rule m_current;
    QByteArray m_partial;
    QByteArray m_outgoing; // what is still to go out in pieces
    QList<QTcpSocket *> m_held;
};
