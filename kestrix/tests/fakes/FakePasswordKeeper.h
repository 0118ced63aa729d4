#pragma once

#include "core/PasswordKeeper.h"

#include <QMap>
#include <QStringList>

// A keyring the test holds: it is there or not, records what is stored,
// and answers a lookup only when the test says so.
class FakePasswordKeeper final : public PasswordKeeper
{
public:
    bool isThere = false;
    QMap<QString, QString> kept;      // slot -> password
    QStringList looked;               // slots asked for, in order
    QString storeError;               // the answer to a store; empty: taken

    bool available() const override { return isThere; }
    void store(const QString &slot, const QString &password, std::function<void(QString)> done) override
    {
        if (storeError.isEmpty())
            kept[slot] = password;
        m_stores.push_back([done, error = storeError] { done(error); });
    }
    void lookup(const QString &slot, std::function<void(std::optional<QString>, QString)> done) override
    {
        looked << slot;
        m_lookups[slot] = std::move(done);
    }
    // The keyring's answers, later than the calls as the real one's.
    void answerLookup(const QString &slot)
    {
        auto done = m_lookups.take(slot);
        if (kept.contains(slot))
            done(kept.value(slot), QString());
        else
            done(std::nullopt, QStringLiteral("no such item"));
    }
    void answerStores()
    {
        auto stores = std::move(m_stores);
        m_stores.clear();
        for (auto &answer : stores)
            answer();
    }

private:
    QMap<QString, std::function<void(std::optional<QString>, QString)>> m_lookups;
    std::vector<std::function<void()>> m_stores;
};
