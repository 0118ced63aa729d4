#include "ServeCommand.h"

#include "Exporter.h"
#include "ExternalSoundPlayer.h"
#include "HttpServer.h"
#include "WebConfig.h"

#include "common/SignalBridge.h"
#include "engine/IMessageBox.h"
#include "engine/ListFile.h"
#include "engine/ProcessCommandRunner.h"
#include "engine/QtPeriodTimer.h"
#include "engine/SocketProbe.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

// No message box without a window: what it would show goes to standard
// error (the journal, under the service manager), and nothing waits for it.
class StderrMessages final : public IMessageBox
{
public:
    void beep(MessageIcon) override {}
    void showMessage(MessageIcon, const QString &text) override
    {
        std::fprintf(stderr, "hollerix: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
};

bool readPem(const QString &path, QByteArray &pem, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    pem = file.read(1024 * 1024);
    return true;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "hollerix: %s\n", message.toLocal8Bit().constData());
    return 2;
}

} // namespace

int ServeCommand::run(const ServeOptions &options)
{
    StderrMessages messages;
    auto list = std::make_unique<CItemList>();
    if (ListFile::LoadList(options.listPath, list, messages) != ListFile::LoadResult::Loaded)
        return fail(QStringLiteral("%1: no list could be read").arg(options.listPath));

    WebConfig web;
    HttpServer::Settings settings;
    settings.host = options.host;
    settings.port = options.port;
    if (!options.webConfig.isEmpty()) {
        QString error;
        web = WebConfig::read(options.webConfig, error);
        if (!error.isEmpty())
            return fail(error);
        if (web.tls() && (!readPem(web.certFile, settings.certificate, error) || !readPem(web.keyFile, settings.key, error)))
            return fail(error);
    }

    SignalBridge bridge;
    QObject::connect(&bridge, &SignalBridge::terminationRequested, qApp, [] { QCoreApplication::quit(); });

    QtPeriodTimer timer;
    ExternalSoundPlayer sound;
    ProcessCommandRunner command;
    Exporter::Services services{timer, messages, sound, command, std::make_shared<SocketProbe>(),
                                [](int timeoutMs) {
                                    auto probe = std::make_shared<SocketProbe>();
                                    probe->setTimeoutMs(timeoutMs);
                                    return std::shared_ptr<ITargetProbe>(probe);
                                },
                                CheckLog::LocalTime(&CheckLog::localNow)};
    Exporter exporter(std::move(list), services, BasicAuth(web.users), options.intervalSeconds);
    HttpServer server([&exporter](const HttpServer::Request &request, const HttpServer::Reply &reply) {
        exporter.handle(request, reply);
    });
    QString error;
    if (!server.start(settings, error))
        return fail(error);
    const QByteArray host = settings.host.isEmpty() ? QByteArray("*")
        : settings.host.contains(':')                ? '[' + settings.host + ']'
                                                     : settings.host;
    std::printf("hollerix: serving %s://%s:%u/metrics\n", web.tls() ? "https" : "http", host.constData(),
                unsigned(server.port()));
    std::fflush(stdout);
    exporter.start();
    QCoreApplication::exec();
    exporter.shutDown();
    server.stop();
    return 0;
}
