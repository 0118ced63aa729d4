#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// What only the window system knows when the tooltip is placed: the size
// the tooltip's label takes for a caption, where the main window's own
// coordinates start on the screen, and the screen the main window is on.
// All in pixels.
class ToolTipMetrics
{
public:
    virtual ~ToolTipMetrics() = default;
    virtual QSize labelSize(const QString &caption) const = 0;
    virtual QPoint windowOrigin() const = 0;
    virtual QRect screenGeometry() const = 0;
};
