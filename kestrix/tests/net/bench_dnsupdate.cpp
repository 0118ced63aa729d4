// Benchmark tool, not a test: one RFC 2136 update of the DNS names
// component as a process of its own, to be timed from outside against
// nsupdate doing the same (scripts/bench.sh):
//
//   bench_dnsupdate SERVER ZONE NAME KEYNAME SECRET ADDRESS
//
// SERVER is address:port. The update replaces NAME's A record with ADDRESS,
// signed with the hmac-sha256 key KEYNAME. Exit status 0 when the server
// answered NOERROR with a good signature, 1 otherwise (the reason on
// standard error).

#include "QtDnsNameClient.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 7) {
        std::fprintf(stderr, "usage: bench_dnsupdate SERVER ZONE NAME KEYNAME SECRET ADDRESS\n");
        return 2;
    }
    DnsNameRequest request;
    request.protocol = DnsProtocol::Rfc2136;
    request.server = QString::fromLocal8Bit(argv[1]);
    request.zone = QString::fromLocal8Bit(argv[2]);
    request.names = {QString::fromLocal8Bit(argv[3])};
    request.keyName = QString::fromLocal8Bit(argv[4]);
    request.keySecret = QString::fromLocal8Bit(argv[5]);
    request.ipv4 = QHostAddress(QString::fromLocal8Bit(argv[6]));
    request.ttl = 60;

    QtDnsNameClient client;
    QObject::connect(&client, &DnsNameClient::finished, &app, [](const DnsNameOutcome &outcome) {
        if (outcome.kind != DnsNameOutcome::Updated)
            std::fprintf(stderr, "bench_dnsupdate: %s\n", qPrintable(outcome.reason));
        QCoreApplication::exit(outcome.kind == DnsNameOutcome::Updated ? 0 : 1);
    });
    client.update(request);
    return app.exec();
}
