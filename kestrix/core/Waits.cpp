#include "Waits.h"

Waits::Id Waits::until(Condition condition, Continuation then)
{
    const Id id = add(std::move(condition), std::move(then));
    check();
    return id;
}

Waits::Id Waits::add(Condition condition, Continuation then)
{
    const Id id = ++m_lastId;
    m_waits.push_back({id, std::move(condition), std::move(then)});
    return id;
}

void Waits::cancel(Id id)
{
    for (auto i = m_waits.begin(); i != m_waits.end(); ++i) {
        if (i->id == id) {
            m_waits.erase(i);
            return;
        }
    }
}

void Waits::check()
{
    if (m_checking) {
        // A continuation caused this: the loop below tests again.
        m_recheck = true;
        return;
    }
    m_checking = true;
    do {
        m_recheck = false;
        for (auto i = m_waits.size(); i-- > 0;) {
            if (!m_waits[i].condition())
                continue;
            Continuation then = std::move(m_waits[i].then);
            m_waits.erase(m_waits.begin() + std::ptrdiff_t(i));
            then();
            m_recheck = true;
            break;
        }
    } while (m_recheck);
    m_checking = false;
}
