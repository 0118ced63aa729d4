#pragma once

#include <functional>
#include <vector>

// The tracker's waits, as explicit states instead of nested event loops. A
// step that must wait registers the condition that ends the wait and what
// follows it; after every handled event the pending conditions are tested,
// the most recent first, as the innermost of nested loops would be.
class Waits
{
public:
    using Condition = std::function<bool()>;
    using Continuation = std::function<void()>;

    // Registers a wait and tests it at once: a condition that already holds
    // runs its continuation before until() returns.
    void until(Condition condition, Continuation then);

    // Tests the pending waits after an event; a wait that ends runs its
    // continuation, which may register further waits.
    void check();

    bool isEmpty() const { return m_waits.empty(); }
    // Drops every pending wait without running it.
    void clear() { m_waits.clear(); }

private:
    struct Wait
    {
        Condition condition;
        Continuation then;
    };
    std::vector<Wait> m_waits;
    bool m_checking = false;
    bool m_recheck = false;
};
