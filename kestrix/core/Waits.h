#pragma once

#include <QtGlobal>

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

    using Id = quint64;

    // Registers a wait and tests it at once: a condition that already holds
    // runs its continuation before until() returns.
    Id until(Condition condition, Continuation then);
    // Registers a wait without testing it yet.
    Id add(Condition condition, Continuation then);
    // Drops a pending wait without running it; nothing when it has ended.
    void cancel(Id id);

    // Tests the pending waits after an event; a wait that ends runs its
    // continuation, which may register further waits.
    void check();

    bool isEmpty() const { return m_waits.empty(); }
    // Drops every pending wait without running it.
    void clear() { m_waits.clear(); }

private:
    struct Wait
    {
        Id id;
        Condition condition;
        Continuation then;
    };
    std::vector<Wait> m_waits;
    Id m_lastId = 0;
    bool m_checking = false;
    bool m_recheck = false;
};

// The one wait a run holds at a time: a new wait replaces the one still
// pending, so a step left behind never acts. The run's state machine
// registers the wait of each step it enters here.
class WaitSlot
{
public:
    explicit WaitSlot(Waits &waits) : m_waits(waits) {}
    ~WaitSlot() { cancel(); }
    WaitSlot(const WaitSlot &) = delete;
    WaitSlot &operator=(const WaitSlot &) = delete;

    void until(Waits::Condition condition, Waits::Continuation then)
    {
        cancel();
        // Known before the first test: a continuation that runs at once
        // may already register the next step's wait here.
        m_id = m_waits.add(std::move(condition), std::move(then));
        m_waits.check();
    }
    void cancel() { m_waits.cancel(m_id); }

private:
    Waits &m_waits;
    Waits::Id m_id = 0;
};
