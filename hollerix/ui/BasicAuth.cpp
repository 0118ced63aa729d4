#include "BasicAuth.h"

#include <QCryptographicHash>

#include <crypt.h>

#include <cstring>
#include <memory>

namespace {

// Equal texts, in a time that does not tell where they differ.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QByteArray digest(const QByteArray &password)
{
    return QCryptographicHash::hash(password, QCryptographicHash::Sha256);
}

} // namespace

BasicAuth::BasicAuth(std::map<QByteArray, QByteArray> users)
    : m_users(std::move(users))
{
}

bool BasicAuth::matches(const QByteArray &password, const QByteArray &hash)
{
    // crypt_data is large (tens of kilobytes): not on the stack.
    const auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char *computed = crypt_r(password.constData(), hash.constData(), data.get());
    // A failure gives null or a text starting with '*', never the hash.
    return computed && computed[0] == '$' && sameBytes(QByteArray(computed), hash);
}

bool BasicAuth::allows(const QByteArray &authorization)
{
    if (!enabled())
        return true;
    const QByteArray scheme = "Basic ";
    if (authorization.size() <= scheme.size()
        || qstrnicmp(authorization.constData(), scheme.constData(), uint(scheme.size())) != 0)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(authorization.mid(scheme.size()).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const qsizetype colon = (*decoded).indexOf(':');
    if (colon < 0)
        return false;
    const QByteArray user = (*decoded).left(colon);
    const QByteArray password = (*decoded).mid(colon + 1);
    // A NUL would end the password early for crypt_r.
    if (password.contains('\0'))
        return false;
    const auto known = m_users.find(user);
    if (known == m_users.end())
        return false;
    const QByteArray passwordDigest = digest(password);
    const auto passed = m_passed.find(user);
    if (passed != m_passed.end() && sameBytes(passed->second, passwordDigest))
        return true;
    if (!matches(password, known->second))
        return false;
    m_passed[user] = passwordDigest;
    return true;
}
