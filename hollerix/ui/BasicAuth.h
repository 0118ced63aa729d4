#pragma once

#include <QByteArray>

#include <map>

// HTTP basic authentication against users and their bcrypt hashes. A hash
// takes tens of milliseconds to check on purpose; a password that passed is
// remembered by its SHA-256 alone, so that a scraper asking every second
// costs one bcrypt, not one a scrape.
class BasicAuth
{
public:
    explicit BasicAuth(std::map<QByteArray, QByteArray> users = {});

    // No users: every request is let through.
    bool enabled() const { return !m_users.empty(); }
    // authorization is the request's Authorization header, empty without one.
    bool allows(const QByteArray &authorization);

    // The password's bcrypt hash equals hash (libcrypt's crypt_r).
    static bool matches(const QByteArray &password, const QByteArray &hash);

private:
    std::map<QByteArray, QByteArray> m_users;
    // User to the SHA-256 of the password that last passed.
    std::map<QByteArray, QByteArray> m_passed;
};
