// Benchmark tool, not a test: one whole WebDAV session of DavClient as a
// process of its own, to be timed and measured from outside against
// curl -T doing the same (scripts/bench.sh):
//
//   bench_davupload HOST USER PASSWORD LOCAL REMOTE [CA-FILE]
//
// HOST is a server field as Kestrix takes it (davs://host:port/folder/ or
// dav://...). The tool connects, logs on, puts LOCAL under the name REMOTE
// (a temporary name, then MOVE), and closes. Exit status 0 when the upload
// ended, 1 otherwise (the reason on standard error). CA-FILE, a PEM file,
// is then all the TLS connections trust, as with curl's --cacert (and as
// bench_ftpupload does); without it, the system's store (looked up as
// needed) is trusted.

#include "DavClient.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: bench_davupload HOST USER PASSWORD LOCAL REMOTE [CA-FILE]\n");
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
    DavClient dav;
    const auto fail = [&](const QString &why) {
        std::fprintf(stderr, "bench_davupload: %s\n", qPrintable(why));
        QCoreApplication::exit(1);
    };
    QObject::connect(&dav, &FtpClient::protocolStateChanged, &app, [&](int state) {
        if (state == int(ProtocolState::Authorization)) {
            const CallResult result = dav.authenticate(user, password);
            if (!result)
                fail(result.description);
        }
    });
    QObject::connect(&dav, &FtpClient::logonComplete, &app, [&] {
        const CallResult result = dav.putFile(local, remote);
        if (!result)
            fail(result.description);
    });
    QObject::connect(&dav, &FtpClient::transferProgress, &app, [&](int state, qint64) {
        if (state == FtpClient::TransferEnded) {
            dav.quit();
            QCoreApplication::exit(0);
        }
    });
    QObject::connect(&dav, &FtpClient::error, &app, [&](int, const QString &text) { fail(text); });
    QTimer::singleShot(120000, &app, [&] { fail(QStringLiteral("no end within 120 s")); });

    const CallResult connected = dav.connectToHost(host);
    if (!connected) {
        std::fprintf(stderr, "bench_davupload: %s\n", qPrintable(connected.description));
        return 1;
    }
    return app.exec();
}
