#include "ProgressPlacement.h"

#include <algorithm>

namespace {

// A gap between the two windows, so that their frames do not touch.
constexpr int gap = 8;

// Moves the rectangle inside the screen along one axis, as far as it fits.
int clampInto(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length + 1));
}

} // namespace

QRect ProgressPlacement::place(const QRect &ownerFrame, const QSize &frameSize, const QRect &screen, const QRect &free)
{
    const int w = frameSize.width();
    const int h = frameSize.height();
    const int centredX = clampInto(ownerFrame.center().x() - w / 2, w, screen.left(), screen.right());
    const int centredY = clampInto(ownerFrame.center().y() - h / 2, h, screen.top(), screen.bottom());
    const QRect candidates[] = {
        {centredX, ownerFrame.bottom() + 1 + gap, w, h},
        {centredX, ownerFrame.top() - gap - h, w, h},
        {ownerFrame.right() + 1 + gap, centredY, w, h},
        {ownerFrame.left() - gap - w, centredY, w, h},
    };
    for (const QRect &candidate : candidates) {
        if (screen.contains(candidate) && !candidate.intersects(ownerFrame))
            return candidate;
    }
    // Over the free part, at its foot.
    const int left = w <= free.width() ? free.center().x() - w / 2 : free.right() - w + 1;
    const int x = clampInto(left, w, screen.left(), screen.right());
    const int y = clampInto(free.bottom() - h + 1, h, screen.top(), screen.bottom());
    return {x, y, w, h};
}
