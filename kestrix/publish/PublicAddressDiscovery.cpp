#include "PublicAddressDiscovery.h"

#include "core/AddressKind.h"
#include "core/Clock.h"
#include "core/LocaleFormats.h"
#include "core/PublicAddressLookup.h"
#include "core/Scheduler.h"
#include "feedback/EventLog.h"

#include <algorithm>
#include <limits>

namespace {

// The longest interval a window timer can hold, in minutes.
constexpr qint32 MaxIntervalMinutes = std::numeric_limits<int>::max() / 60000;

} // namespace

PublicAddressDiscovery::PublicAddressDiscovery(const FeatureContext &context, PublicAddressLookup &lookup,
                                               EventLog &log)
    : m_context(context)
    , m_lookup(lookup)
    , m_log(log)
{
    m_recheck = m_context.makeTimer(QStringLiteral("TimerRecheck"), [this] { onRecheck(); });
    m_askLimit = m_context.makeTimer(QStringLiteral("TimerAskLimit"), [this] { onAskLimit(); });
    connect(&m_lookup, &PublicAddressLookup::answered, this, [this](const QString &address, const QString &server) {
        m_context.handle([&] { onAnswered(address, server); });
    });
    connect(&m_lookup, &PublicAddressLookup::failed, this,
            [this](const QString &reason) { m_context.handle([&] { onFailed(reason); }); });
}

PublicAddressDiscovery::~PublicAddressDiscovery() = default;

QString PublicAddressDiscovery::methodName() const
{
    return m_context.settings.PublicAddress == PublicAddressMethod::Http ? QStringLiteral("HTTP")
                                                                         : QStringLiteral("STUN");
}

QString PublicAddressDiscovery::timeText(const QDateTime &when) const
{
    const QLocale locale = m_context.clock.locale();
    return locale.toString(when.time(), longTimeFormat(locale));
}

bool PublicAddressDiscovery::isWanted(const QString &localAddress) const
{
    if (m_context.settings.PublicAddress == PublicAddressMethod::Off)
        return false;
    const AddressKind kind = addressKind(localAddress);
    return kind != AddressKind::Invalid && kind != AddressKind::Global;
}

void PublicAddressDiscovery::ask(const QString &localAddress)
{
    m_recheck->stop();
    m_state.localAddress = localAddress;
    m_state.asking = true;
    m_state.rechecking = false;
    startQuestion();
}

void PublicAddressDiscovery::stop()
{
    m_state.asking = false;
    m_state.rechecking = false;
    m_askLimit->stop();
    m_recheck->stop();
    m_lookup.cancel();
}

void PublicAddressDiscovery::startQuestion()
{
    m_askLimit->restart(AskLimitMs);
    m_lookup.lookup(m_context.settings.PublicAddress, m_context.settings.PublicAddressServer, m_state.localAddress);
}

void PublicAddressDiscovery::armRecheck()
{
    const qint32 minutes = std::min(m_context.settings.PublicAddressInterval, MaxIntervalMinutes);
    if (minutes > 0)
        m_recheck->restart(minutes * 60000);
    else
        m_recheck->stop();
}

void PublicAddressDiscovery::onRecheck()
{
    m_recheck->stop();
    // Asked again only while the line stands and the user still wants it.
    if (m_state.asking || !m_context.ConnectionUp() || m_context.settings.PublicAddress == PublicAddressMethod::Off)
        return;
    m_state.asking = true;
    m_state.rechecking = true;
    startQuestion();
}

void PublicAddressDiscovery::onAskLimit()
{
    m_askLimit->stop();
    if (!m_state.asking)
        return;
    m_lookup.cancel();
    fail(QStringLiteral("no answer within %1 s").arg(AskLimitMs / 1000));
}

void PublicAddressDiscovery::onAnswered(const QString &address, const QString &server)
{
    if (!m_state.asking)
        return;
    m_askLimit->stop();
    // A server behind the same NAT, or one that is wrong, gives an
    // address nobody outside can reach: that is no answer.
    const AddressKind kind = addressKind(address);
    if (kind != AddressKind::Global) {
        fail(server + QStringLiteral(" gave ") + address + QStringLiteral(", ") + addressKindText(kind));
        return;
    }
    const bool recheck = m_state.rechecking;
    const QString previous = m_state.publicAddress;
    m_state.asking = false;
    m_state.rechecking = false;
    m_state.publicAddress = address;
    m_state.server = server;
    m_state.method = methodName();
    m_state.learnt = m_context.clock.now();
    if (m_context.settings.LOGLink && (!recheck || previous != address)) {
        m_log.WriteLog(QStringLiteral("public IP ") + address + QStringLiteral(" from ") + m_state.method
                       + QLatin1Char(' ') + server + QStringLiteral(" (local IP ") + m_state.localAddress
                       + QLatin1Char(')'));
    }
    showSource(QString());
    armRecheck();
    if (!recheck)
        emit addressFound(address);
    else if (previous != address)
        emit addressChanged(previous, address);
}

void PublicAddressDiscovery::onFailed(const QString &reason)
{
    if (!m_state.asking)
        return;
    m_askLimit->stop();
    fail(reason);
}

void PublicAddressDiscovery::fail(const QString &reason)
{
    const bool recheck = m_state.rechecking;
    m_state.asking = false;
    m_state.rechecking = false;
    MainWindowModel &model = m_context.model;
    const bool logLink = m_context.settings.LOGLink;
    if (m_state.publicAddress.isEmpty()) {
        model.setText(Control::StatusPanel3, QStringLiteral("public address not found: ") + reason);
        if (logLink)
            m_log.WriteLog(QStringLiteral("public IP not found: ") + reason + QStringLiteral("; nothing to publish"));
        emit addressMissing();
        return;
    }
    const QString kept = m_state.publicAddress;
    model.setText(Control::StatusPanel3,
                  QStringLiteral("public address not found: ") + reason + QStringLiteral("; keeping ") + kept);
    if (logLink)
        m_log.WriteLog(QStringLiteral("public IP not found: ") + reason + QStringLiteral("; keeping ") + kept);
    showSource(reason);
    armRecheck();
    if (!recheck)
        emit addressFound(kept);
}

void PublicAddressDiscovery::showSource(const QString &failure)
{
    QString tip = QStringLiteral("Public address, discovered by %1 from %2 at %3 (this machine: %4)")
                      .arg(m_state.method, m_state.server, timeText(m_state.learnt), m_state.localAddress);
    if (!failure.isEmpty()) {
        tip += QStringLiteral("\nAsked again at %1 without an answer of use (%2): the address is kept.")
                   .arg(timeText(m_context.clock.now()), failure);
    }
    m_context.model.setToolTip(Control::LocalHost, tip);
}
