#include "ProbeQuery.h"

#include "engine/CItemList.h"
#include "engine/EscapedText.h"

ProbeQuery::Found ProbeQuery::find(const CItemList &list, const std::map<QByteArray, QByteArray> &query)
{
    Found found;
    const auto value = [&](const char *name) -> const QByteArray * {
        const auto it = query.find(QByteArray(name));
        return it == query.end() ? nullptr : &it->second;
    };
    const QByteArray *address = value("address");
    const QByteArray *kind = value("kind");
    const QByteArray *port = value("port");
    if (!address || address->isEmpty()) {
        found.status = 400;
        found.problem = "missing parameter: address";
        return found;
    }
    if (!kind || kind->isEmpty()) {
        found.status = 400;
        found.problem = "missing parameter: kind";
        return found;
    }
    if (*kind != "icmp" && *kind != "tcp" && *kind != "http") {
        found.status = 400;
        found.problem = "unknown kind: icmp, tcp or http";
        return found;
    }
    // An HTTP(S) target is known by its URL, which holds its port.
    if (*kind == "http") {
        if (port && !port->isEmpty()) {
            found.status = 400;
            found.problem = "an HTTP(S) target's port is in its URL";
            return found;
        }
        for (int i = 0; i < list.count(); ++i) {
            const CItem &target = list.at(i);
            if (target.isHttp() && target.shownAddress() == *address) {
                found.index = i;
                return found;
            }
        }
        found.status = 404;
        found.problem = "no such target in the list";
        return found;
    }
    const bool icmp = *kind == "icmp";
    int wantedPort = -1;
    if (!icmp) {
        if (!port || port->isEmpty()) {
            found.status = 400;
            found.problem = "missing parameter: port";
            return found;
        }
        bool ok = false;
        wantedPort = port->toInt(&ok);
        if (!ok || wantedPort < 0 || wantedPort > 65535) {
            found.status = 400;
            found.problem = "no such port";
            return found;
        }
    } else if (port && !port->isEmpty()) {
        found.status = 400;
        found.problem = "an echo takes no port";
        return found;
    }
    for (int i = 0; i < list.count(); ++i) {
        const CItem &target = list.at(i);
        if (target.isHttp() || target.isIcmp() != icmp || (!icmp && target.probedPort() != wantedPort))
            continue;
        if (target.m_strAddress == *address || EscapedText::escapeToUtf8(target.m_strAddress) == *address) {
            found.index = i;
            return found;
        }
    }
    found.status = 404;
    found.problem = "no such target in the list";
    return found;
}
