#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Desktop notifications through the notification server of the session
// (org.freedesktop.Notifications, the Desktop Notifications
// Specification 1.2). Where no server answers, the tray's balloon is
// asked to show the notice instead.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    static const QString Service; // "org.freedesktop.Notifications"
    static constexpr int CallTimeoutMs = 5000;

    enum class Urgency { Low = 0, Normal = 1, Critical = 2 };

    explicit DesktopNotifier(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Sends the notice; the answer comes later. summary and body are plain
    // text: they are escaped for servers that read markup.
    void notify(const QString &summary, const QString &body, Urgency urgency = Urgency::Normal);

signals:
    // The server took the notice and gave it this id.
    void delivered(uint id);
    // No notification server: the balloon is to show it.
    void fallbackRequested(const QString &summary, const QString &body);

private:
    QDBusConnection m_bus;
};
