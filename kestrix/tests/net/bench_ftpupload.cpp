// Benchmark, not a test: the time to log on to the loopback vsftpd and
// upload 1 MB with QtFtpClient, next to curl -T doing the same, in one run.
// Prints the figures; it fails only when an upload itself fails.

#include "PeerInfo.h"
#include "QtFtpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Runs = 5;

// One logon and upload; milliseconds, or -1 on failure.
double uploadWithClient(const PeerInfo &peer, const QString &local, const QString &remote)
{
    QtFtpClient ftp;
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&ftp, &FtpClient::protocolStateChanged, &loop, [&](int state) {
        if (state == int(ProtocolState::Authorization) && !ftp.authenticate(peer.text("user"), peer.text("password")))
            loop.quit();
    });
    QObject::connect(&ftp, &FtpClient::logonComplete, &loop, [&] {
        if (!ftp.putFile(local, remote))
            loop.quit();
    });
    QObject::connect(&ftp, &FtpClient::transferProgress, &loop, [&](int state, qint64) {
        if (state == FtpClient::TransferEnded) {
            ok = true;
            loop.quit();
        }
    });
    QObject::connect(&ftp, &FtpClient::error, &loop, [&](int, const QString &text) {
        std::fprintf(stderr, "client error: %s\n", qPrintable(text));
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);

    QElapsedTimer timer;
    timer.start();
    if (!ftp.connectToHost(peer.hostPort()))
        return -1;
    loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    ftp.quit();
    return ok ? ms : -1;
}

double uploadWithCurl(const PeerInfo &peer, const QString &local, const QString &remote)
{
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("--user"),
                peer.text("user") + QLatin1Char(':') + peer.text("password"), QStringLiteral("-T"), local,
                QStringLiteral("ftp://%1/%2").arg(peer.hostPort(), remote)});
    if (!curl.waitForFinished(30000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const PeerInfo peer = PeerInfo::load(QStringLiteral("vsftpd"));
    if (!peer.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(peer.error));
        return 1;
    }
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("bench.bin"));
    {
        QFile file(local);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray bytes(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        file.write(bytes);
    }

    QList<double> client, curl;
    for (int i = 0; i < Runs; ++i) {
        const double a = uploadWithClient(peer, local, QStringLiteral("bench-client.bin"));
        const double b = uploadWithCurl(peer, local, QStringLiteral("bench-curl.bin"));
        if (a < 0 || b < 0)
            return 1;
        client.append(a);
        curl.append(b);
    }
    std::printf("FTP logon + 1 MB upload to loopback vsftpd, median of %d runs:\n", Runs);
    std::printf("  QtFtpClient: %8.1f ms\n", median(client));
    std::printf("  curl -T:     %8.1f ms\n", median(curl));
    return 0;
}
