#include "NetworkManagerDialUp.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPromise>
#include <QVariantMap>

#include <memory>

namespace {

const QString Service = QStringLiteral("org.freedesktop.NetworkManager");
const QString ManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString ManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString ActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString SettingsConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Nobody waits for the count before an address probe, but a call that is
// not answered within this ends it: the count cannot be had, and the probe
// goes ahead, well before the next one 15 seconds later.
constexpr int CountTimeoutMs = 3000;
// The exit waits for its calls: a bus that does not answer holds it only
// this long for each.
constexpr int ExitTimeoutMs = 500;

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

QDBusMessage getAll(const QString &path, const QString &interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, path, PropertiesInterface, QStringLiteral("GetAll"));
    call << interface;
    return call;
}

std::optional<QVariantMap> propertiesIn(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

std::optional<QVariantMap> allProperties(const QDBusConnection &bus, const QString &path, const QString &interface)
{
    return propertiesIn(bus.call(getAll(path, interface), QDBus::Block, ExitTimeoutMs));
}

// The active connections' paths, when the manager's properties have them.
std::optional<QList<QDBusObjectPath>> activePaths(const std::optional<QVariantMap> &manager)
{
    const QString key = QStringLiteral("ActiveConnections");
    if (!manager || !manager->contains(key))
        return std::nullopt;
    return qdbus_cast<QList<QDBusObjectPath>>(manager->value(key));
}

// Whether an active connection connects the machine. The loopback
// connection (NetworkManager 1.42 and later) reaches no other machine; one
// still activating does not carry traffic yet.
bool givesConnectivity(const QVariantMap &properties)
{
    return properties.value(QStringLiteral("Type")).toString() != QLatin1String("loopback")
        && properties.value(QStringLiteral("State")).toUInt() == Activated;
}

// A count under way: answered once, when the last reply is in.
struct PendingCount
{
    QPromise<std::optional<int>> promise;
    int waiting = 0;
    int connected = 0;
    bool unanswered = false; // a call timed out: the count cannot be had

    void answer(std::optional<int> count)
    {
        promise.addResult(count);
        promise.finish();
    }
};

bool timedOut(const QDBusMessage &reply)
{
    const QString error = reply.errorName();
    return error == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || error == QLatin1String("org.freedesktop.DBus.Error.Timeout");
}

// The profile of a Bluetooth connection ("dun", "panu", "nap"), from its
// settings; empty when they cannot be read.
QString bluetoothProfile(const QDBusConnection &bus, const QString &settingsPath)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(Service, settingsPath, SettingsConnectionInterface, QStringLiteral("GetSettings"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, ExitTimeoutMs);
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

} // namespace

NetworkManagerDialUp::NetworkManagerDialUp(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

NetworkManagerDialUp::~NetworkManagerDialUp() = default;

const QStringList &NetworkManagerDialUp::dialUpTypes()
{
    static const QStringList types{QStringLiteral("ppp"), QStringLiteral("pppoe"), QStringLiteral("adsl"),
                                   QStringLiteral("gsm"),  QStringLiteral("cdma"),  Bluetooth};
    return types;
}

QFuture<std::optional<int>> NetworkManagerDialUp::countConnected()
{
    const auto count = std::make_shared<PendingCount>();
    count->promise.start();
    QFuture<std::optional<int>> answer = count->promise.future();
    if (!m_bus.isConnected()) {
        count->answer(std::nullopt);
        return answer;
    }
    // The manager's properties, then those of every active connection, all
    // asked at once.
    const QDBusPendingCall manager = m_bus.asyncCall(getAll(ManagerPath, ManagerInterface), CountTimeoutMs);
    whenAnswered(manager, [this, count](const QDBusMessage &reply) {
        const std::optional<QVariantMap> properties = propertiesIn(reply);
        const std::optional<QList<QDBusObjectPath>> paths = activePaths(properties);
        if (!paths) {
            count->answer(std::nullopt);
            return;
        }
        if (properties->value(QStringLiteral("Connectivity")).toUInt() == ConnectivityNone || paths->isEmpty()) {
            count->answer(0);
            return;
        }
        count->waiting = int(paths->size());
        for (const QDBusObjectPath &path : *paths) {
            const QDBusPendingCall active = m_bus.asyncCall(getAll(path.path(), ActiveInterface), CountTimeoutMs);
            whenAnswered(active, [count](const QDBusMessage &reply) {
                // One that went away meanwhile is no longer up.
                const std::optional<QVariantMap> properties = propertiesIn(reply);
                if (properties && givesConnectivity(*properties))
                    ++count->connected;
                count->unanswered = count->unanswered || timedOut(reply);
                if (--count->waiting == 0)
                    count->answer(count->unanswered ? std::nullopt : std::optional<int>(count->connected));
            });
        }
    });
    return answer;
}

std::optional<QList<DialUpConnection>> NetworkManagerDialUp::dialUpConnections()
{
    if (!m_bus.isConnected())
        return std::nullopt;
    const std::optional<QList<QDBusObjectPath>> paths =
        activePaths(allProperties(m_bus, ManagerPath, ManagerInterface));
    if (!paths)
        return std::nullopt;
    QList<DialUpConnection> connections;
    for (const QDBusObjectPath &path : *paths) {
        // One that went away while listing is no longer up.
        const std::optional<QVariantMap> properties = allProperties(m_bus, path.path(), ActiveInterface);
        if (!properties)
            continue;
        const QString type = properties->value(QStringLiteral("Type")).toString();
        if (!dialUpTypes().contains(type))
            continue;
        // A connection still dialing counts as up, as the system's own list
        // has it.
        if (properties->value(QStringLiteral("State")).toUInt() >= Deactivating)
            continue;
        if (type == Bluetooth) {
            const QString settings = properties->value(QStringLiteral("Connection")).value<QDBusObjectPath>().path();
            if (bluetoothProfile(m_bus, settings) != BluetoothDialUp)
                continue;
        }
        connections.append({path.path(), properties->value(QStringLiteral("Id")).toString()});
    }
    return connections;
}

bool NetworkManagerDialUp::hangUp(const DialUpConnection &connection)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, ManagerPath, ManagerInterface, QStringLiteral("DeactivateConnection"));
    call << QVariant::fromValue(QDBusObjectPath(connection.id));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, ExitTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void NetworkManagerDialUp::whenAnswered(const QDBusPendingCall &call, std::function<void(const QDBusMessage &)> handler)
{
    auto *watcher = new QDBusPendingCallWatcher(call, &m_calls);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [handler = std::move(handler)](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         handler(finished->reply());
                     });
}
