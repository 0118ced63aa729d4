// Benchmark tool, not a test: one whole FTP session of QtFtpClient as a
// process of its own, to be timed and measured from outside against
// curl -T doing the same (scripts/bench.sh):
//
//   bench_ftpupload HOST USER PASSWORD LOCAL REMOTE [CA-CERTIFICATES]
//
// HOST is a server field as Kestrix takes it (host:port, ftpes://host:port
// for explicit TLS, ftps://host:port for implicit TLS). The tool connects,
// logs on, puts LOCAL under the name REMOTE, quits and waits for the
// connection to close, as curl does. Exit status 0 when the upload ended,
// 1 otherwise (the reason on standard error). CA-CERTIFICATES, a PEM file,
// is then all the TLS connections trust, as with curl's --cacert; without
// it, the system's store (looked up as needed) is trusted.

#include "QtFtpClient.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: bench_ftpupload HOST USER PASSWORD LOCAL REMOTE [CA-CERTIFICATES]\n");
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const QString user = QString::fromLocal8Bit(argv[2]);
    const QString password = QString::fromLocal8Bit(argv[3]);
    const QString local = QString::fromLocal8Bit(argv[4]);
    const QString remote = QString::fromLocal8Bit(argv[5]);

    if (argc == 7) {
        QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
        trust.setCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(argv[6])));
        QSslConfiguration::setDefaultConfiguration(trust);
    }
    QtFtpClient ftp;
    int status = 1;
    const auto fail = [&](const QString &why) {
        std::fprintf(stderr, "bench_ftpupload: %s\n", qPrintable(why));
        QCoreApplication::exit(1);
    };
    QObject::connect(&ftp, &FtpClient::protocolStateChanged, &app, [&](int state) {
        if (state == int(ProtocolState::Authorization)) {
            const CallResult result = ftp.authenticate(user, password);
            if (!result)
                fail(result.description);
        }
    });
    QObject::connect(&ftp, &FtpClient::logonComplete, &app, [&] {
        const CallResult result = ftp.putFile(local, remote);
        if (!result)
            fail(result.description);
    });
    QObject::connect(&ftp, &FtpClient::transferProgress, &app, [&](int state, qint64) {
        if (state == FtpClient::TransferEnded) {
            status = 0;
            ftp.quit();
        }
    });
    QObject::connect(&ftp, &FtpClient::stateChanged, &app, [&] {
        if (status == 0 && ftp.isIdle())
            QCoreApplication::exit(0);
    });
    QObject::connect(&ftp, &FtpClient::error, &app, [&](int, const QString &text) { fail(text); });
    QTimer::singleShot(120000, &app, [&] { fail(QStringLiteral("no end within 120 s")); });

    const CallResult connected = ftp.connectToHost(host);
    if (!connected) {
        std::fprintf(stderr, "bench_ftpupload: %s\n", qPrintable(connected.description));
        return 1;
    }
    return app.exec();
}
