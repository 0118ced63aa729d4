#include "ComponentTypes.h"

QString connectionStateName(ConnectionState state)
{
    switch (state) {
    case ConnectionState::Resolving:
        return QStringLiteral("Resolving host");
    case ConnectionState::Resolved:
        return QStringLiteral("Host resolved");
    case ConnectionState::Connecting:
        return QStringLiteral("Connecting");
    case ConnectionState::Connected:
        return QStringLiteral("Connected");
    case ConnectionState::Closing:
        return QStringLiteral("Disconnecting");
    case ConnectionState::Disconnected:
        break;
    }
    return QStringLiteral("Disconnected");
}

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
