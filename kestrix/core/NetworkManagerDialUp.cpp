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
const QString SettingsConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// These calls run on the UI thread before every address probe: a bus that
// does not answer must not hold the window for long.
constexpr int CallTimeoutMs = 3000;

// NMActiveConnectionState: 1 activating, 2 activated, 3 deactivating,
// 4 deactivated.
constexpr uint Activated = 2;
constexpr uint Deactivating = 3;
// NMConnectivityState 1: no active connection holds a default route.
// Unknown (0, the check is off or has not run yet), portal, limited and full
// leave it to the connections.
constexpr uint ConnectivityNone = 1;

const QString Bluetooth = QStringLiteral("bluetooth");
// The Bluetooth profile that dials a phone's modem; PAN (panu, nap) is a
// network link like Ethernet.
const QString BluetoothDialUp = QStringLiteral("dun");

std::optional<QVariantMap> allProperties(const QDBusConnection &bus, const QString &path, const QString &interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, path, PropertiesInterface, QStringLiteral("GetAll"));
    call << interface;
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

// The profile of a Bluetooth connection ("dun", "panu", "nap"), from its
// settings; empty when they cannot be read.
QString bluetoothProfile(const QDBusConnection &bus, const QString &settingsPath)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(Service, settingsPath, SettingsConnectionInterface, QStringLiteral("GetSettings"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // a{sa{sv}}: each setting's values by name.
    const QDBusArgument settings = reply.arguments().constFirst().value<QDBusArgument>();
    QString profile;
    settings.beginMap();
    while (!settings.atEnd()) {
        QString setting;
        QVariantMap values;
        settings.beginMapEntry();
        settings >> setting >> values;
        settings.endMapEntry();
        if (setting == Bluetooth)
            profile = values.value(QStringLiteral("type")).toString();
    }
    settings.endMap();
    return profile;
}

// The active connections' properties, in NetworkManager's order; one that
// went away while listing is left out.
std::optional<QList<QVariantMap>> activeConnections(const QDBusConnection &bus, uint *connectivity = nullptr)
{
    if (!bus.isConnected())
        return std::nullopt;
    const std::optional<QVariantMap> manager = allProperties(bus, ManagerPath, ManagerInterface);
    if (!manager || !manager->contains(QStringLiteral("ActiveConnections")))
        return std::nullopt;
    if (connectivity)
        *connectivity = manager->value(QStringLiteral("Connectivity")).toUInt();
    QList<QVariantMap> connections;
    const QVariant paths = manager->value(QStringLiteral("ActiveConnections"));
    for (const QDBusObjectPath &path : qdbus_cast<QList<QDBusObjectPath>>(paths)) {
        std::optional<QVariantMap> properties = allProperties(bus, path.path(), ActiveInterface);
        if (!properties)
            continue;
        properties->insert(QStringLiteral("Path"), path.path());
        connections.append(*properties);
    }
    return connections;
}

} // namespace

NetworkManagerDialUp::NetworkManagerDialUp(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

const QStringList &NetworkManagerDialUp::dialUpTypes()
{
    static const QStringList types{QStringLiteral("ppp"), QStringLiteral("pppoe"), QStringLiteral("adsl"),
                                   QStringLiteral("gsm"),  QStringLiteral("cdma"),  Bluetooth};
    return types;
}

std::optional<int> NetworkManagerDialUp::countConnected()
{
    uint connectivity = 0;
    const std::optional<QList<QVariantMap>> connections = activeConnections(m_bus, &connectivity);
    if (!connections)
        return std::nullopt;
    if (connectivity == ConnectivityNone)
        return 0;
    int connected = 0;
    for (const QVariantMap &properties : *connections) {
        // The loopback connection (NetworkManager 1.42 and later) reaches no
        // other machine; one still activating does not carry traffic yet.
        if (properties.value(QStringLiteral("Type")).toString() == QLatin1String("loopback"))
            continue;
        if (properties.value(QStringLiteral("State")).toUInt() == Activated)
            ++connected;
    }
    return connected;
}

std::optional<QList<DialUpConnection>> NetworkManagerDialUp::dialUpConnections()
{
    const std::optional<QList<QVariantMap>> active = activeConnections(m_bus);
    if (!active)
        return std::nullopt;
    QList<DialUpConnection> connections;
    for (const QVariantMap &properties : *active) {
        const QString type = properties.value(QStringLiteral("Type")).toString();
        if (!dialUpTypes().contains(type))
            continue;
        // A connection still dialing counts as up, as the system's own list
        // has it.
        if (properties.value(QStringLiteral("State")).toUInt() >= Deactivating)
            continue;
        if (type == Bluetooth) {
            const QString settings = properties.value(QStringLiteral("Connection")).value<QDBusObjectPath>().path();
            if (bluetoothProfile(m_bus, settings) != BluetoothDialUp)
                continue;
        }
        connections.append({properties.value(QStringLiteral("Path")).toString(),
                            properties.value(QStringLiteral("Id")).toString()});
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
