#pragma once

#include <QRect>
#include <QSize>

// Where the progress window goes, so that it hides none of the main
// window's commands (Stop above all) during a cycle that may last minutes.
namespace ProgressPlacement {

// The frame of the progress window, of the given frame size: just below the
// main window's frame, centred on it; else just above, right of it, left of
// it, whichever first fits on the screen's available area. When none fits
// (a main window that fills the screen), it covers the part of the main
// window that holds no command, free (the list view), at its foot: centred
// on it, or, when wider, from its right edge leftwards (the commands stand
// to the right of the list view).
QRect place(const QRect &ownerFrame, const QSize &frameSize, const QRect &screen, const QRect &free);

} // namespace ProgressPlacement
