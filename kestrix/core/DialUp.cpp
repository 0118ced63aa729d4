#include "DialUp.h"

// Dial-up control is not built yet: counting fails, so every address probe
// goes ahead, and there is nothing to hang up.

DialUp::DialUp(Tracker &tracker)
    : m_tracker(tracker)
{
}

std::optional<int> DialUp::CountDialUpConnections()
{
    return std::nullopt;
}

void DialUp::HangUpDialUp() {}
