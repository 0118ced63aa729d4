// Benchmark tool, not a test: one rendering of a link's page as a process
// of its own, to be timed from outside against sed doing the same
// substitutions (scripts/bench.sh):
//
//   bench_render TEMPLATE PAGE ADDRESS
//
// Renders TEMPLATE into PAGE as an online run does for a link with the
// default markers and both links on: the address, the HTTP and FTP links
// and the date and time. The renderer is the program's own, on the
// publishing run and the window model it reports to; nothing connects.
// Exit status 0 when the page was written, 1 otherwise.

#include "core/FeatureContext.h"
#include "core/QtScheduler.h"
#include "core/Clock.h"
#include "core/Waits.h"
#include "core/FtpClient.h"
#include "feedback/EventLog.h"
#include "feedback/StatusDisplay.h"
#include "publish/PublishRun.h"

#include <cstdio>

namespace {

// The FTP component of a run that never connects.
class IdleFtpClient final : public FtpClient
{
public:
    ConnectionState connectionState() const override { return ConnectionState::Disconnected; }
    ProtocolState protocolState() const override { return ProtocolState::Base; }
    bool isBusy() const override { return false; }
    QString lastReply() const override { return {}; }
    QString connectionStateText() const override { return {}; }
    CallResult connectToHost(const QString &) override { return refused(); }
    CallResult authenticate(const QString &, const QString &) override { return refused(); }
    CallResult putFile(const QString &, const QString &) override { return refused(); }
    void setSecret(const QString &) override {}
    void quit() override {}
    void cancel() override {}

private:
    static CallResult refused() { return CallResult::failure(0, QStringLiteral("not connected")); }
};

// Events run as they come: there is no window to wait for.
class DirectGate final : public EventGate
{
public:
    void handle(const std::function<void()> &handler) override { handler(); }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_render TEMPLATE PAGE ADDRESS\n");
        return 2;
    }
    QtScheduler scheduler;
    SystemClock clock;
    Waits waits;
    DirectGate gate;
    TrackerSettings settings;
    SlotTable<LinkProfile> links;
    SlotTable<MailboxProfile> mailboxes;
    SlotTable<DnsNameProfile> dnsNames;
    TrackerState state;
    MainWindowModel model;
    const PlatformInfo platform;
    const LineState line;
    const FeatureContext context{scheduler, clock, waits, gate, settings, links, mailboxes,
                                 dnsNames,  state, model, platform, line};
    IdleFtpClient ftp;
    EventLog log(clock, state);
    StatusDisplay display(context);
    PublishRun run(context, ftp, log, display);

    LinkProfile &link = links[1];
    link.Active = true;
    link.Template = QString::fromLocal8Bit(argv[1]);
    link.LocalFile = QString::fromLocal8Bit(argv[2]);
    link.AutoHTTP = true;
    link.AutoFTP = true;
    model.setText(Control::LocalHost, QString::fromLocal8Bit(argv[3]));
    run.state().gLink = 1;
    run.state().RunOnline = true;
    if (!run.renderPage()) {
        std::fprintf(stderr, "bench_render: %s\n", qPrintable(model.text(Control::Kestrixstatus)));
        return 1;
    }
    return 0;
}
