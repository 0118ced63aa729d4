#include "DnsUpdateMessage.h"

#include <ldns/ldns.h>

#include <cstdlib>

namespace {

// The TSIG fudge RFC 8945 recommends.
constexpr uint16_t Fudge = 300;

// TSIG RDATA fields as ldns numbers them.
constexpr size_t TsigMac = 3;
constexpr size_t TsigError = 5;

struct RdfFree
{
    void operator()(ldns_rdf *rdf) const { ldns_rdf_deep_free(rdf); }
};
struct RrListFree
{
    void operator()(ldns_rr_list *list) const { ldns_rr_list_deep_free(list); }
};
struct PktFree
{
    void operator()(ldns_pkt *pkt) const { ldns_pkt_free(pkt); }
};
using RdfPtr = std::unique_ptr<ldns_rdf, RdfFree>;
using RrListPtr = std::unique_ptr<ldns_rr_list, RrListFree>;
using PktPtr = std::unique_ptr<ldns_pkt, PktFree>;

QByteArray absolute(const QString &name)
{
    QByteArray n = name.trimmed().toUtf8();
    if (!n.endsWith('.'))
        n += '.';
    return n;
}

// The algorithm names ldns knows, from the names tsig-keygen writes.
QByteArray algorithmName(const QString &algorithm)
{
    const QString a = algorithm.trimmed().toLower();
    if (a == QLatin1String("hmac-sha256") || a.isEmpty())
        return "hmac-sha256.";
    if (a == QLatin1String("hmac-sha512"))
        return "hmac-sha512.";
    if (a == QLatin1String("hmac-sha1"))
        return "hmac-sha1.";
    return {};
}

QString rcodeName(int rcode)
{
    switch (rcode) {
    case LDNS_RCODE_NOERROR: return QStringLiteral("NOERROR");
    case LDNS_RCODE_FORMERR: return QStringLiteral("FORMERR");
    case LDNS_RCODE_SERVFAIL: return QStringLiteral("SERVFAIL");
    case LDNS_RCODE_NXDOMAIN: return QStringLiteral("NXDOMAIN");
    case LDNS_RCODE_NOTIMPL: return QStringLiteral("NOTIMP");
    case LDNS_RCODE_REFUSED: return QStringLiteral("REFUSED");
    case LDNS_RCODE_YXDOMAIN: return QStringLiteral("YXDOMAIN");
    case LDNS_RCODE_YXRRSET: return QStringLiteral("YXRRSET");
    case LDNS_RCODE_NXRRSET: return QStringLiteral("NXRRSET");
    case LDNS_RCODE_NOTAUTH: return QStringLiteral("NOTAUTH");
    case LDNS_RCODE_NOTZONE: return QStringLiteral("NOTZONE");
    }
    return QStringLiteral("rcode %1").arg(rcode);
}

QString rcodeMeaning(int rcode)
{
    switch (rcode) {
    case LDNS_RCODE_REFUSED: return QStringLiteral("the server refuses updates with this key");
    case LDNS_RCODE_NOTAUTH: return QStringLiteral("the server is not authoritative for the zone, or the key is not accepted");
    case LDNS_RCODE_NOTZONE: return QStringLiteral("the name is not in the zone");
    case LDNS_RCODE_SERVFAIL: return QStringLiteral("the server failed");
    case LDNS_RCODE_FORMERR: return QStringLiteral("the server could not read the update");
    case LDNS_RCODE_NOTIMPL: return QStringLiteral("the server does not take updates");
    }
    return {};
}

// The TSIG error field (RFC 8945 section 5.3.2).
QString tsigErrorName(int error)
{
    switch (error) {
    case 16: return QStringLiteral("BADSIG");
    case 17: return QStringLiteral("BADKEY");
    case 18: return QStringLiteral("BADTIME");
    case 22: return QStringLiteral("BADTRUNC");
    }
    return QStringLiteral("TSIG error %1").arg(error);
}

QString tsigErrorMeaning(int error)
{
    switch (error) {
    case 16: return QStringLiteral("the key's secret is wrong");
    case 17: return QStringLiteral("the server does not know the key");
    case 18: return QStringLiteral("the clocks differ by more than 5 minutes");
    }
    return {};
}

ldns_rr *recordOf(const QByteArray &owner, ldns_rr_type type, ldns_rr_class cls, uint32_t ttl, ldns_rdf *rdata)
{
    ldns_rr *rr = ldns_rr_new();
    ldns_rr_set_owner(rr, ldns_dname_new_frm_str(owner.constData()));
    ldns_rr_set_type(rr, type);
    ldns_rr_set_class(rr, cls);
    ldns_rr_set_ttl(rr, ttl);
    if (rdata)
        ldns_rr_push_rdf(rr, rdata);
    return rr;
}

} // namespace

struct DnsUpdateMessage::Ldns
{
    RdfPtr requestMac;
};

DnsUpdateMessage::DnsUpdateMessage()
    : m_ldns(std::make_unique<Ldns>())
{
}

DnsUpdateMessage::~DnsUpdateMessage() = default;

bool DnsUpdateMessage::build(const DnsNameRequest &request, quint16 id)
{
    m_wire.clear();
    m_error.clear();
    m_ldns->requestMac.reset();
    m_id = id;

    if (request.names.isEmpty() || request.names.first().trimmed().isEmpty()) {
        m_error = QStringLiteral("no name to update");
        return false;
    }
    const QByteArray owner = absolute(request.names.first());
    const QByteArray zone = absolute(request.zone.isEmpty() ? request.names.first().section(QLatin1Char('.'), 1)
                                                            : request.zone);
    RdfPtr ownerRdf(ldns_dname_new_frm_str(owner.constData()));
    RdfPtr zoneRdf(ldns_dname_new_frm_str(zone.constData()));
    if (!ownerRdf || !zoneRdf) {
        m_error = QStringLiteral("\"%1\" is not a domain name").arg(QString::fromUtf8(ownerRdf ? zone : owner));
        return false;
    }
    if (!ldns_dname_is_subdomain(ownerRdf.get(), zoneRdf.get()) && ldns_dname_compare(ownerRdf.get(), zoneRdf.get()) != 0) {
        m_error = QStringLiteral("the name %1 is not in the zone %2").arg(QString::fromUtf8(owner), QString::fromUtf8(zone));
        return false;
    }
    const QByteArray algorithm = algorithmName(request.keyAlgorithm);
    if (algorithm.isEmpty()) {
        m_error = QStringLiteral("unknown key algorithm \"%1\" (hmac-sha256, hmac-sha512 or hmac-sha1)").arg(request.keyAlgorithm);
        return false;
    }
    m_keyName = absolute(request.keyName);
    m_secret = request.keySecret.trimmed().toLatin1();
    if (request.keyName.trimmed().isEmpty() || m_secret.isEmpty()
        || QByteArray::fromBase64Encoding(m_secret, QByteArray::AbortOnBase64DecodingErrors).decodingStatus
               != QByteArray::Base64DecodingStatus::Ok) {
        m_error = QStringLiteral("the key needs a name and a base64 secret");
        return false;
    }

    RrListPtr updates(ldns_rr_list_new());
    auto addFamily = [&](const QHostAddress &address, ldns_rr_type type, ldns_rdf_type rdfType) {
        if (address.isNull())
            return true;
        ldns_rdf *rdata = ldns_rdf_new_frm_str(rdfType, address.toString().toLatin1().constData());
        if (!rdata)
            return false;
        ldns_rr_list_push_rr(updates.get(), recordOf(owner, type, LDNS_RR_CLASS_ANY, 0, nullptr));
        ldns_rr_list_push_rr(updates.get(), recordOf(owner, type, LDNS_RR_CLASS_IN, request.ttl, rdata));
        return true;
    };
    if (!addFamily(request.ipv4, LDNS_RR_TYPE_A, LDNS_RDF_TYPE_A)
        || !addFamily(request.ipv6, LDNS_RR_TYPE_AAAA, LDNS_RDF_TYPE_AAAA)) {
        m_error = QStringLiteral("an address cannot be written as a record");
        return false;
    }
    if (ldns_rr_list_rr_count(updates.get()) == 0) {
        m_error = QStringLiteral("no address to set");
        return false;
    }

    // The packet owns the zone name from here on; the lists are copied.
    PktPtr pkt(ldns_update_pkt_new(zoneRdf.release(), LDNS_RR_CLASS_IN, nullptr, updates.get(), nullptr));
    if (!pkt) {
        m_error = QStringLiteral("the update cannot be made");
        return false;
    }
    ldns_pkt_set_rd(pkt.get(), false);
    ldns_pkt_set_id(pkt.get(), id);
    if (ldns_pkt_tsig_sign(pkt.get(), m_keyName.constData(), m_secret.constData(), Fudge, algorithm.constData(),
                           nullptr)
        != LDNS_STATUS_OK) {
        m_error = QStringLiteral("the update cannot be signed with this key");
        return false;
    }
    m_ldns->requestMac.reset(ldns_rdf_clone(ldns_rr_rdf(ldns_pkt_tsig(pkt.get()), TsigMac)));
    uint8_t *wire = nullptr;
    size_t size = 0;
    if (ldns_pkt2wire(&wire, pkt.get(), &size) != LDNS_STATUS_OK) {
        m_error = QStringLiteral("the update cannot be written");
        return false;
    }
    m_wire = QByteArray(reinterpret_cast<const char *>(wire), int(size));
    std::free(wire);
    return true;
}

DnsUpdateMessage::ReplyCheck DnsUpdateMessage::check(const QByteArray &reply) const
{
    ReplyCheck result;
    // Only a reply that names this message is read at all: a flood of
    // others costs nothing, and ldns reads at most one packet per update.
    if (reply.size() < 12 || quint16((quint8(reply[0]) << 8) | quint8(reply[1])) != m_id || !(quint8(reply[2]) & 0x80))
        return result;
    ldns_pkt *raw = nullptr;
    if (ldns_wire2pkt(&raw, reinterpret_cast<const uint8_t *>(reply.constData()), size_t(reply.size()))
        != LDNS_STATUS_OK) {
        // The header names this message: it answers it, garbled or cut.
        result.isReplyToThis = true;
        result.truncated = (quint8(reply[2]) & 0x02) != 0;
        result.outcome = {DnsNameOutcome::Failed, QStringLiteral("the server's reply cannot be read")};
        return result;
    }
    PktPtr pkt(raw);
    if (ldns_pkt_id(pkt.get()) != m_id || !ldns_pkt_qr(pkt.get()) || ldns_pkt_get_opcode(pkt.get()) != LDNS_PACKET_UPDATE)
        return result;
    result.isReplyToThis = true;
    result.truncated = ldns_pkt_tc(pkt.get());

    const int rcode = ldns_pkt_get_rcode(pkt.get());
    const ldns_rr *tsig = ldns_pkt_tsig(pkt.get());
    if (rcode != LDNS_RCODE_NOERROR) {
        QString reason = rcodeName(rcode);
        const ldns_rdf *error = tsig ? ldns_rr_rdf(tsig, TsigError) : nullptr;
        const int tsigError = error ? ldns_rdf2native_int16(error) : 0;
        QString meaning = rcodeMeaning(rcode);
        if (tsigError != 0) {
            reason += QStringLiteral("(") + tsigErrorName(tsigError) + QStringLiteral(")");
            const QString m = tsigErrorMeaning(tsigError);
            if (!m.isEmpty())
                meaning = m;
        }
        if (!meaning.isEmpty())
            reason += QStringLiteral(": ") + meaning;
        result.outcome = {rcode == LDNS_RCODE_SERVFAIL ? DnsNameOutcome::ServerTrouble : DnsNameOutcome::Failed, reason};
        return result;
    }
    if (!tsig) {
        result.outcome = {DnsNameOutcome::Failed, QStringLiteral("NOERROR without a signature: not taken as an answer")};
        return result;
    }
    if (!ldns_pkt_tsig_verify(pkt.get(), reinterpret_cast<const uint8_t *>(reply.constData()), size_t(reply.size()),
                              m_keyName.constData(), m_secret.constData(), m_ldns->requestMac.get())) {
        result.outcome = {DnsNameOutcome::Failed, QStringLiteral("NOERROR with a wrong signature: not taken as an answer")};
        return result;
    }
    result.outcome = {DnsNameOutcome::Updated, QStringLiteral("NOERROR")};
    return result;
}
