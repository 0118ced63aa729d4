#include "SecretServiceKeeper.h"

#include <QAbstractEventDispatcher>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

// libsecret's headers are C with GLib's macros; keep Qt's keywords away.
#undef signals
#include <libsecret/secret.h>

namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.secrets");

const SecretSchema *schema()
{
    static const SecretSchema s = {"org.kestrix.Password",
                                   SECRET_SCHEMA_NONE,
                                   {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"directory", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"slot", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SecretSchemaAttributeType(0)}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

QString takeError(GError *error)
{
    if (!error)
        return {};
    const QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    return text.isEmpty() ? QStringLiteral("the keyring failed") : text;
}

QString label(const QString &slot, const QString &directory)
{
    return QStringLiteral("Kestrix %1 (%2)").arg(slot, directory);
}

struct StoreCall
{
    std::function<void(QString)> done;
};

struct LookupCall
{
    std::function<void(std::optional<QString>, QString)> done;
};

} // namespace

SecretServiceKeeper::SecretServiceKeeper(const QString &directory)
    : m_directory(QFileInfo(directory).canonicalFilePath().isEmpty() ? QDir::cleanPath(directory)
                                                                       : QFileInfo(directory).canonicalFilePath())
{
}

bool SecretServiceKeeper::serviceOnTheBus()
{
    // No session bus named and none at the user's runtime directory: the
    // bus library would try to start one (autolaunch); there is none.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
            || !QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus"))))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(ServiceName))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(ServiceName);
}

bool SecretServiceKeeper::available() const
{
    // libsecret answers on GLib's main loop, which Qt's event loop runs
    // only with its GLib dispatcher.
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib") && serviceOnTheBus();
}

void SecretServiceKeeper::store(const QString &slot, const QString &password, std::function<void(QString)> done)
{
    auto *call = new StoreCall{std::move(done)};
    secret_password_store(
        schema(), SECRET_COLLECTION_DEFAULT, label(slot, m_directory).toUtf8().constData(),
        password.toUtf8().constData(), nullptr,
        [](GObject *, GAsyncResult *result, gpointer data) {
            std::unique_ptr<StoreCall> call(static_cast<StoreCall *>(data));
            GError *error = nullptr;
            secret_password_store_finish(result, &error);
            call->done(takeError(error));
        },
        call, "application", "kestrix", "directory", m_directory.toUtf8().constData(), "slot",
        slot.toUtf8().constData(), nullptr);
}

void SecretServiceKeeper::lookup(const QString &slot, std::function<void(std::optional<QString>, QString)> done)
{
    auto *call = new LookupCall{std::move(done)};
    secret_password_lookup(
        schema(), nullptr,
        [](GObject *, GAsyncResult *result, gpointer data) {
            std::unique_ptr<LookupCall> call(static_cast<LookupCall *>(data));
            GError *error = nullptr;
            gchar *password = secret_password_lookup_finish(result, &error);
            if (!password) {
                const QString why = takeError(error);
                call->done(std::nullopt, why.isEmpty() ? QStringLiteral("the keyring holds no such password") : why);
                return;
            }
            const QString text = QString::fromUtf8(password);
            secret_password_free(password);
            call->done(text, QString());
        },
        call, "application", "kestrix", "directory", m_directory.toUtf8().constData(), "slot",
        slot.toUtf8().constData(), nullptr);
}

QString SecretServiceKeeper::storeNow(const QString &slot, const QString &password) const
{
    GError *error = nullptr;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label(slot, m_directory).toUtf8().constData(),
                               password.toUtf8().constData(), nullptr, &error, "application", "kestrix", "directory",
                               m_directory.toUtf8().constData(), "slot", slot.toUtf8().constData(), nullptr);
    return takeError(error);
}
