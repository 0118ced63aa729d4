#include "NetworkManagerDialUp.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.NetworkManager");
const QString ManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString ManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString ActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// These calls run on the UI thread before every address probe: a bus that
// does not answer must not hold the window for long.
constexpr int CallTimeoutMs = 3000;

// NMActiveConnectionState: 3 deactivating, 4 deactivated. A connection
// still dialing counts as up, as the system's own list has it.
constexpr uint Deactivating = 3;

std::optional<QVariant> property(const QDBusConnection &bus, const QString &path, const QString &interface,
                                 const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, path, PropertiesInterface, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

std::optional<QVariantMap> allProperties(const QDBusConnection &bus, const QString &path, const QString &interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, path, PropertiesInterface, QStringLiteral("GetAll"));
    call << interface;
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

} // namespace

NetworkManagerDialUp::NetworkManagerDialUp(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

const QStringList &NetworkManagerDialUp::dialUpTypes()
{
    static const QStringList types{QStringLiteral("ppp"), QStringLiteral("pppoe"), QStringLiteral("gsm"),
                                   QStringLiteral("cdma"), QStringLiteral("bluetooth")};
    return types;
}

std::optional<QList<DialUpConnection>> NetworkManagerDialUp::activeConnections()
{
    if (!m_bus.isConnected())
        return std::nullopt;
    const std::optional<QVariant> active = property(m_bus, ManagerPath, ManagerInterface, QStringLiteral("ActiveConnections"));
    if (!active)
        return std::nullopt;
    QList<DialUpConnection> connections;
    for (const QDBusObjectPath &path : qdbus_cast<QList<QDBusObjectPath>>(*active)) {
        // One that went away while listing is no longer up.
        const std::optional<QVariantMap> properties = allProperties(m_bus, path.path(), ActiveInterface);
        if (!properties)
            continue;
        if (!dialUpTypes().contains(properties->value(QStringLiteral("Type")).toString()))
            continue;
        if (properties->value(QStringLiteral("State")).toUInt() >= Deactivating)
            continue;
        connections.append({path.path(), properties->value(QStringLiteral("Id")).toString()});
    }
    return connections;
}

bool NetworkManagerDialUp::hangUp(const DialUpConnection &connection)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, ManagerPath, ManagerInterface, QStringLiteral("DeactivateConnection"));
    call << QVariant::fromValue(QDBusObjectPath(connection.id));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, CallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}
