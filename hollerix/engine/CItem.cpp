#include "CItem.h"

#include "SocketProbe.h"

qint32 CItem::Check() const
{
    static SocketProbe probe;
    return probe.check(*this) ? 1 : 0;
}
