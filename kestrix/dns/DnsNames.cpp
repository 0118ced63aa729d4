#include "DnsNames.h"

#include "DnsRetry.h"

#include "core/AddressKind.h"
#include "core/Clock.h"
#include "core/RunStateStore.h"
#include "core/Scheduler.h"
#include "feedback/EventLog.h"

#include <QCryptographicHash>

namespace {

QString storeKey(int slot, const char *what)
{
    return QStringLiteral("dns%1.%2").arg(slot).arg(QLatin1String(what));
}

bool wants(const DnsNameProfile &p, const char *family)
{
    // Not said: both.
    if (p.Families.trimmed().isEmpty())
        return true;
    const QStringList families = p.Families.toUpper().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &f : families) {
        if (f.trimmed() == QLatin1String(family))
            return true;
    }
    return false;
}

QString joined(const DnsNameRequest &r)
{
    QStringList parts;
    if (!r.ipv4.isNull())
        parts << r.ipv4.toString();
    if (!r.ipv6.isNull())
        parts << r.ipv6.toString();
    return parts.join(QStringLiteral(", "));
}

} // namespace

DnsNames::DnsNames(const FeatureContext &context, SlotTable<DnsNameProfile> &names, DnsNameClient &client,
                   EventLog &log, RunStateStore &store)
    : m_context(context)
    , m_names(names)
    , m_client(client)
    , m_log(log)
    , m_store(store)
{
    for (int n = 1; n <= SlotCount; ++n) {
        m_slots[std::size_t(n)].retry = m_context.makeTimer(QStringLiteral("TimerDns%1").arg(n), [this, n] {
            m_slots[std::size_t(n)].retry->stop();
            consider();
        });
    }
}

DnsNames::~DnsNames() = default;

void DnsNames::start()
{
    shutdown();
    for (int n = 1; n <= SlotCount; ++n) {
        Slot &s = m_slots[std::size_t(n)];
        s.status = {};
        s.failures = 0;
        s.refused = false;
    }
    m_ipv4 = {};
    m_ipv6 = {};
    m_running = true;
    for (int n = 1; n <= SlotCount; ++n)
        emit statusChanged(n);
}

void DnsNames::shutdown()
{
    m_running = false;
    m_client.cancel();
    m_inFlight = 0;
    for (int n = 1; n <= SlotCount; ++n)
        m_slots[std::size_t(n)].retry->stop();
}

bool DnsNames::anyActive() const
{
    for (int n = 1; n <= SlotCount; ++n) {
        if (m_names[n].isSet())
            return true;
    }
    return false;
}

void DnsNames::setAddresses(const QHostAddress &ipv4, const QHostAddress &ipv6)
{
    // Never a private, link-local or otherwise local address into DNS.
    m_ipv4 = ipv4.protocol() == QAbstractSocket::IPv4Protocol && isGlobalAddress(ipv4) ? ipv4 : QHostAddress();
    m_ipv6 = ipv6.protocol() == QAbstractSocket::IPv6Protocol && isGlobalAddress(ipv6) ? ipv6 : QHostAddress();
    consider();
}

void DnsNames::settingsChanged()
{
    for (int n = 1; n <= SlotCount; ++n) {
        Slot &s = m_slots[std::size_t(n)];
        if (s.refused && s.refusedFor != settingsPrint(n)) {
            s.refused = false;
            s.failures = 0;
            s.retry->stop();
        }
        if (!m_names[n].isSet())
            s.status = {};
        emit statusChanged(n);
    }
    consider();
}

namespace {

QString fingerprint(const QStringList &fields)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(fields.join(QChar(0)).toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

// What decides whether a record Kestrix set still stands for this name:
// the protocol, server, names and zone; new credentials change no record.
QString DnsNames::identity(int slot) const
{
    const DnsNameProfile &p = m_names[slot];
    return fingerprint({p.Protocol.trimmed().toLower(), p.Server.trimmed(), p.Name.trimmed(), p.Zone.trimmed()});
}

// Every setting of the name: a refusal holds until one of them changes.
QString DnsNames::settingsPrint(int slot) const
{
    const DnsNameProfile &p = m_names[slot];
    return fingerprint({identity(slot), p.Families, p.Login, p.Password, p.KeyName, p.KeyAlgorithm,
                        QString::number(p.TTL), p.MyIP});
}

QString DnsNames::lastSet(int slot, const char *family) const
{
    if (m_store.value(storeKey(slot, "for")) != identity(slot))
        return {};
    return m_store.value(storeKey(slot, family));
}

bool DnsNames::requestFor(int slot, DnsNameRequest &request, QString *problem) const
{
    const DnsNameProfile &p = m_names[slot];
    if (!p.isSet())
        return false;
    const QString protocol = p.Protocol.trimmed().toLower();
    DnsNameRequest r;
    if (protocol == QLatin1String("rfc2136")) {
        r.protocol = DnsProtocol::Rfc2136;
    } else if (protocol == QLatin1String("dyndns2") || protocol.isEmpty()) {
        r.protocol = DnsProtocol::DynDns2;
    } else {
        *problem = QStringLiteral("unknown protocol \"%1\" (dyndns2 or rfc2136)").arg(p.Protocol);
        return false;
    }
    const bool v4 = wants(p, "A"), v6 = wants(p, "AAAA");
    if (v4 && !m_ipv4.isNull())
        r.ipv4 = m_ipv4;
    if (v6 && !m_ipv6.isNull())
        r.ipv6 = m_ipv6;
    // Only a family that is known and differs from what was set goes out;
    // the other families of the name ride along as they are now.
    const bool v4Changed = !r.ipv4.isNull() && r.ipv4.toString() != lastSet(slot, "A");
    const bool v6Changed = !r.ipv6.isNull() && r.ipv6.toString() != lastSet(slot, "AAAA");
    if (!v4Changed && !v6Changed)
        return false;
    r.server = p.Server;
    for (const QString &name : p.Name.split(QLatin1Char(','), Qt::SkipEmptyParts))
        r.names << name.trimmed();
    r.login = p.Login;
    r.password = p.Password;
    const QString myIp = p.MyIP.trimmed().toLower();
    r.myIp = myIp == QLatin1String("separate")     ? DynDnsMyIp::Separate
             : myIp == QLatin1String("per-family") ? DynDnsMyIp::PerFamily
                                                   : DynDnsMyIp::Combined;
    r.zone = p.Zone;
    r.keyName = p.KeyName;
    r.keyAlgorithm = p.KeyAlgorithm;
    r.keySecret = p.Password;
    r.ttl = p.TTL > 0 ? quint32(p.TTL) : DnsNameProfile().TTL;
    request = r;
    return true;
}

void DnsNames::consider()
{
    if (!m_running || m_inFlight != 0)
        return;
    for (int n = 1; n <= SlotCount; ++n) {
        Slot &s = m_slots[std::size_t(n)];
        if (s.refused || s.retry->isActive())
            continue;
        DnsNameRequest request;
        QString problem;
        if (requestFor(n, request, &problem)) {
            send(n, request);
            return;
        }
        if (!problem.isEmpty() && s.status.reason != problem)
            show(n, NameStatus::Failed, {}, problem);
    }
}

void DnsNames::send(int slot, const DnsNameRequest &request)
{
    m_inFlight = slot;
    m_sent = request;
    show(slot, NameStatus::Updating, joined(request), {});
    m_client.update(request);
}

void DnsNames::onFinished(const DnsNameOutcome &outcome)
{
    const int n = m_inFlight;
    if (!m_running || n == 0)
        return;
    m_inFlight = 0;
    Slot &s = m_slots[std::size_t(n)];
    const QString addresses = joined(m_sent);
    log(n, addresses + QStringLiteral(": ") + outcome.reason);
    switch (outcome.kind) {
    case DnsNameOutcome::Updated:
    case DnsNameOutcome::Unchanged:
        m_store.setValue(storeKey(n, "for"), identity(n));
        if (!m_sent.ipv4.isNull())
            m_store.setValue(storeKey(n, "A"), m_sent.ipv4.toString());
        if (!m_sent.ipv6.isNull())
            m_store.setValue(storeKey(n, "AAAA"), m_sent.ipv6.toString());
        s.failures = 0;
        show(n, outcome.kind == DnsNameOutcome::Updated ? NameStatus::Updated : NameStatus::Unchanged, addresses,
             outcome.reason);
        break;
    case DnsNameOutcome::Fatal:
        s.refused = true;
        s.refusedFor = settingsPrint(n);
        show(n, NameStatus::Failed, addresses, outcome.reason + QStringLiteral(" (no more updates until its settings change)"));
        break;
    default: {
        ++s.failures;
        const qint64 delay = DnsRetry::delayMs(outcome.kind, s.failures);
        s.retry->restart(int(delay));
        show(n, NameStatus::Failed, addresses,
             outcome.reason + QStringLiteral(" (again in %1 min)").arg(delay / DnsRetry::Minute));
        break;
    }
    }
    consider();
}

void DnsNames::log(int slot, const QString &text) const
{
    if (m_context.settings.LOGLink)
        m_log.WriteLog(QStringLiteral("DNS UPDATE[%1] %2 %3").arg(slot).arg(m_names[slot].Name.trimmed(), text));
}

void DnsNames::show(int slot, NameStatus::Shown shown, const QString &addresses, const QString &reason)
{
    NameStatus &status = m_slots[std::size_t(slot)].status;
    status.shown = shown;
    if (!addresses.isEmpty())
        status.addresses = addresses;
    status.reason = reason;
    status.when = m_context.clock.now();
    emit statusChanged(slot);
}
