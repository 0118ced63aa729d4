#pragma once

#include "ProbeOutcome.h"

// Receives each probe's result for row i of the list view (row i shows target
// i of the list). Always called on the user-interface thread.
class IRowResults
{
public:
    virtual ~IRowResults() = default;
    virtual void setRowResult(int row, bool ok) = 0;
    // The result with its round-trip time; a receiver that shows no time
    // gets the result alone.
    virtual void setRowOutcome(int row, const ProbeOutcome &outcome) { setRowResult(row, outcome.ok); }
};
