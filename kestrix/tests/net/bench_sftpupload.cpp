// Benchmark tool, not a test: one whole SFTP session of SftpClient as a
// process of its own, to be timed and measured from outside against
// OpenSSH's sftp -b doing the same (scripts/bench.sh):
//
//   bench_sftpupload HOST USER KEYFILE LOCAL REMOTE
//
// HOST is a server field as Kestrix takes it (sftp://host:port). The tool
// connects, checks the host key against $HOME/.ssh/known_hosts, logs on
// with KEYFILE, puts LOCAL under the name REMOTE (a temporary name and a
// rename, as the program does), and quits. Exit status 0 when the upload
// ended, 1 otherwise (the reason on standard error).

#include "SftpClient.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_sftpupload HOST USER KEYFILE LOCAL REMOTE\n");
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const QString user = QString::fromLocal8Bit(argv[2]);
    const QString local = QString::fromLocal8Bit(argv[4]);
    const QString remote = QString::fromLocal8Bit(argv[5]);

    SftpClient sftp;
    sftp.setKeyFile(QString::fromLocal8Bit(argv[3]));
    const auto fail = [&](const QString &why) {
        std::fprintf(stderr, "bench_sftpupload: %s\n", qPrintable(why));
        QCoreApplication::exit(1);
    };
    QObject::connect(&sftp, &FtpClient::protocolStateChanged, &app, [&](int state) {
        if (state == int(ProtocolState::Authorization)) {
            const CallResult result = sftp.authenticate(user, QString());
            if (!result)
                fail(result.description);
        }
    });
    QObject::connect(&sftp, &FtpClient::logonComplete, &app, [&] {
        const CallResult result = sftp.putFile(local, remote);
        if (!result)
            fail(result.description);
    });
    QObject::connect(&sftp, &FtpClient::transferProgress, &app, [&](int state, qint64) {
        if (state == FtpClient::TransferEnded) {
            sftp.quit();
            QCoreApplication::exit(0);
        }
    });
    QObject::connect(&sftp, &FtpClient::error, &app, [&](int, const QString &text) { fail(text); });
    QTimer::singleShot(120000, &app, [&] { fail(QStringLiteral("no end within 120 s")); });

    const CallResult connected = sftp.connectToHost(host);
    if (!connected) {
        std::fprintf(stderr, "bench_sftpupload: %s\n", qPrintable(connected.description));
        return 1;
    }
    const int status = app.exec();
    // The session says goodbye on its own thread; the process waits for it
    // as sftp waits for its connection's end.
    return status;
}
