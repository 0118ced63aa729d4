#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QVariantList>

// A private system bus with one python3-dbusmock template on it, started
// by dbus/mockbus.py for the life of this object (a private session bus for
// the session's templates: notification_daemon, or none at all: session). Tests talk to it through
// connection() only, never to the machine's own bus. The arguments go to
// the script after the template's name (for networkmanager: the active
// connections to set up).
class MockSystemBus
{
public:
    explicit MockSystemBus(const QString &templateName, const QStringList &arguments = {})
        : m_name(QStringLiteral("kestrix-mock-") + templateName)
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(KX_MOCKBUS_PY), templateName} + arguments);
        QElapsedTimer waited;
        waited.start();
        QByteArray line;
        while (waited.elapsed() < 20000 && m_process.state() != QProcess::NotRunning) {
            if (m_process.canReadLine() || m_process.waitForReadyRead(200)) {
                line = m_process.readLine().trimmed();
                if (line.startsWith("ADDRESS "))
                    break;
            }
        }
        if (!line.startsWith("ADDRESS ")) {
            m_error = QStringLiteral("dbusmock did not start: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
            return;
        }
        m_address = QString::fromLatin1(line.mid(8));
        m_connection = QDBusConnection::connectToBus(m_address, m_name);
        if (!m_connection.isConnected())
            m_error = QStringLiteral("cannot connect to the mock bus: ") + m_connection.lastError().message();
    }

    ~MockSystemBus()
    {
        QDBusConnection::disconnectFromBus(m_name);
        // Closing its input ends the script, which takes the bus down.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QDBusConnection connection() const { return m_connection; }
    QString address() const { return m_address; }

    // The method calls the mock object at path recorded, as "Method arg,arg".
    QStringList calls(const QString &service, const QString &path) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                           QStringLiteral("GetCalls"));
        const QDBusMessage reply = m_connection.call(call);
        QStringList out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return out;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            quint64 stamp = 0;
            QString method;
            QVariantList args;
            list.beginStructure();
            list >> stamp >> method >> args;
            list.endStructure();
            QStringList texts;
            for (const QVariant &a : args) {
                const QVariant v = a.canConvert<QDBusVariant>() ? a.value<QDBusVariant>().variant() : a;
                texts << (v.canConvert<QDBusObjectPath>() ? v.value<QDBusObjectPath>().path() : v.toString());
            }
            out << method + QLatin1Char(' ') + texts.join(QLatin1Char(','));
        }
        list.endArray();
        return out;
    }

private:
    QString m_name;
    QString m_address;
    QProcess m_process;
    QDBusConnection m_connection{QString()};
    QString m_error;
};
