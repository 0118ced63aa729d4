#include "PublicAddressLookup.h"

#include <QMetaObject>

void NoPublicAddressLookup::lookup(PublicAddressMethod, const QString &, const QString &)
{
    const quint64 generation = ++m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation)
                emit failed(QStringLiteral("no way to ask for the public address"));
        },
        Qt::QueuedConnection);
}
