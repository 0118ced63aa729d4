#include "DnsNameClient.h"

void NoDnsNameClient::update(const DnsNameRequest &)
{
    const quint64 generation = ++m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation)
                emit finished({DnsNameOutcome::Failed, QStringLiteral("no way to update DNS names")});
        },
        Qt::QueuedConnection);
}
