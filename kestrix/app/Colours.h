#pragma once

#include "core/MainWindowModel.h"

#include <QColor>

// A colour of the window model (0x00BBGGRR, as the window system stores
// it) as Qt takes it.
inline QColor fromColour(Colour c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
