#pragma once

#include "core/PasswordKeeper.h"

// The keyring on the Secret Service (GNOME Keyring, KWallet), through
// libsecret: each password an item with the attributes application
// "kestrix", directory (the canonical path of Kestrix's directory) and slot.
class SecretServiceKeeper final : public PasswordKeeper
{
public:
    explicit SecretServiceKeeper(const QString &directory);

    bool available() const override;
    void store(const QString &slot, const QString &password, std::function<void(QString)> done) override;
    void lookup(const QString &slot, std::function<void(std::optional<QString>, QString)> done) override;

    // For the password command, which has no event loop to wait on.
    QString storeNow(const QString &slot, const QString &password) const;

    // org.freedesktop.secrets is on the session bus, running or to be
    // started by the bus.
    static bool serviceOnTheBus();

private:
    QString m_directory;
};
