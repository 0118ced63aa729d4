#pragma once

#include <QString>

#include <functional>
#include <optional>

// Where passwords are kept outside Kestrix.INI: the desktop's keyring. A
// slot is named "link1".."link5", "mailbox1".."mailbox5" (others may come).
// Both calls answer later, on the event loop, never inside the call; the
// keyring may first ask the user to unlock it.
class PasswordKeeper
{
public:
    virtual ~PasswordKeeper() = default;
    // A keyring is there to ask (a Secret Service on the session bus).
    virtual bool available() const = 0;
    // done(an error text, empty on success).
    virtual void store(const QString &slot, const QString &password, std::function<void(QString)> done) = 0;
    // done(the password, or nothing with an error text).
    virtual void lookup(const QString &slot, std::function<void(std::optional<QString>, QString)> done) = 0;
};
