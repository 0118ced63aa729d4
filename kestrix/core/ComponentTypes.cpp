#include "ComponentTypes.h"

QString protocolStateName(int state)
{
    switch (state) {
    case int(ProtocolState::Base):
        return QStringLiteral("Base");
    case int(ProtocolState::Authorization):
        return QStringLiteral("Authorization");
    case int(ProtocolState::Transaction):
        return QStringLiteral("Transaction");
    default:
        return {};
    }
}
