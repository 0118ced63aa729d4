#pragma once

#include <QByteArray>

#include <map>

class CItemList;

// Which target of the list "/probe?address=A&port=P&kind=K" names, as the
// target's labels in /metrics do: the address as shown there (or as the
// list holds it), the kind "icmp" or "tcp", and for tcp the port checked;
// an echo takes no port, or an empty one.
namespace ProbeQuery {

struct Found
{
    // The target's index in the list, or -1.
    int index = -1;
    // 400 for a missing or wrong parameter, 404 for no such target; 0 when
    // found.
    int status = 0;
    // What is wrong, in a word or two for the answer.
    QByteArray problem;
};

Found find(const CItemList &list, const std::map<QByteArray, QByteArray> &query);

} // namespace ProbeQuery
