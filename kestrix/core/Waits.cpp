#include "Waits.h"

void Waits::until(Condition condition, Continuation then)
{
    m_waits.push_back({std::move(condition), std::move(then)});
    check();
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
