#include "DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

const QString DesktopNotifier::Service = QStringLiteral("org.freedesktop.Notifications");

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

void DesktopNotifier::notify(const QString &summary, const QString &body, Urgency urgency)
{
    if (!m_bus.isConnected()) {
        emit fallbackRequested(summary, body);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, QStringLiteral("/org/freedesktop/Notifications"),
                                                       Service, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(urgency)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kestrix"));
    call << QStringLiteral("Kestrix")         // app_name
         << uint(0)                           // replaces_id
         << QStringLiteral("kestrix")         // app_icon
         << summary                           // summary: never markup
         << body.toHtmlEscaped()              // body: markup where the server reads it
         << QStringList()                     // actions
         << hints                             // hints
         << int(-1);                          // expire_timeout: the server's choice
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, summary, body] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError())
            emit fallbackRequested(summary, body);
        else
            emit delivered(reply.value());
    });
}
