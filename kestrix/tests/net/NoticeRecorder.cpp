#include "NoticeRecorder.h"

#include "core/FtpClient.h"
#include "core/PopClient.h"
#include "core/TcpClient.h"

NoticeRecorder::NoticeRecorder(FtpClient *ftp)
{
    connect(ftp, &FtpClient::error, this,
            [this](int number, const QString &text) { record(QStringLiteral("error %1 %2").arg(number).arg(text)); });
    connect(ftp, &FtpClient::stateChanged, this,
            [this](int state) { record(QStringLiteral("state %1").arg(state)); });
    connect(ftp, &FtpClient::protocolStateChanged, this,
            [this](int state) { record(QStringLiteral("protocol %1").arg(state)); });
    connect(ftp, &FtpClient::logonComplete, this, [this] { record(QStringLiteral("logonComplete")); });
    connect(ftp, &FtpClient::transferProgress, this,
            [this](int state, qint64 bytes) { record(QStringLiteral("transfer %1 %2").arg(state).arg(bytes)); });
}

NoticeRecorder::NoticeRecorder(PopClient *pop)
{
    connect(pop, &PopClient::error, this,
            [this](int number, const QString &text) { record(QStringLiteral("error %1 %2").arg(number).arg(text)); });
    connect(pop, &PopClient::stateChanged, this,
            [this](int state) { record(QStringLiteral("state %1").arg(state)); });
    connect(pop, &PopClient::protocolStateChanged, this,
            [this](int state) { record(QStringLiteral("protocol %1").arg(state)); });
    connect(pop, &PopClient::messageCountReady, this,
            [this, pop] { record(QStringLiteral("messageCount %1").arg(pop->messageCount())); });
}

NoticeRecorder::NoticeRecorder(TcpClient *tcp)
{
    connect(tcp, &TcpClient::connected, this, [this] { record(QStringLiteral("connected")); });
    connect(tcp, &TcpClient::dataArrival, this,
            [this](qint64 waiting) { record(QStringLiteral("dataArrival %1").arg(waiting)); });
    connect(tcp, &TcpClient::closedByPeer, this, [this] { record(QStringLiteral("closedByPeer")); });
    connect(tcp, &TcpClient::error, this,
            [this](int number, const QString &text) { record(QStringLiteral("error %1 %2").arg(number).arg(text)); });
}

void NoticeRecorder::record(const QString &notice)
{
    notices.append(inCall ? QStringLiteral("SYNCHRONOUS ") + notice : notice);
}

bool NoticeRecorder::contains(const QString &prefix) const
{
    return count(prefix) > 0;
}

int NoticeRecorder::count(const QString &prefix) const
{
    return int(matching(prefix).size());
}

QStringList NoticeRecorder::matching(const QString &prefix) const
{
    QStringList found;
    for (const QString &notice : notices) {
        if (notice.startsWith(prefix))
            found.append(notice);
    }
    return found;
}
