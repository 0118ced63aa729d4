#pragma once

// Receives each probe's result for row i of the list view (row i shows target
// i of the list). Always called on the user-interface thread.
class IRowResults
{
public:
    virtual ~IRowResults() = default;
    virtual void setRowResult(int row, bool ok) = 0;
};
