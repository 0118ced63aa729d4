#pragma once

#include "core/FeatureContext.h"
#include "core/IconDrag.h"

#include <QPoint>
#include <QString>

class PublishRun;
class StatusDisplay;

// The gestures of the link icons: dropped on ONline or OFFline they publish
// their link alone, dropped on another link icon they copy the whole link
// there; the drag picture shows what a drop would do; resting on an icon
// shows where the link publishes. The mailbox icons' drag pictures are
// decided here as well, so that the window asks one place for every drag.
class LinkGestures
{
public:
    LinkGestures(const FeatureContext &context, PublishRun &run, StatusDisplay &display);

    // The picture a drag carries when it starts.
    Picture dragStarted(const IconDrag &drag) const;
    // A drag passes spot: hides the tooltip where the icons ask for it and
    // returns the new drag picture, if it changes.
    DragImage dragMoved(const IconDrag &drag, const DropSpot &spot, DragMotion motion);
    // A drop of a link icon; drops of other icons and on other targets are
    // not this class's: the tracker routes them.
    void linkDropped(int source, const DropSpot &spot);
    // Copies the whole link of slot source, its run-time status included,
    // into slot target, and icon target takes the picture of icon source.
    void copyLink(int source, int target);

    // The tooltip text of link slot: " - " for a blank link or one still at
    // the link defaults, else host and login, then template and remote file.
    QString linkBoxTipText(int slot) const;
    // The pointer over link icon slot, at x, y in window coordinates.
    void onPointerOverLinkBox(int slot, int x, int y);

private:
    DragImage linkDragMoved(int source, const DropSpot &spot, DragMotion motion);
    DragImage mailDragMoved(int source, const DropSpot &spot, DragMotion motion);
    Picture linkPicture(int slot) const;

    FeatureContext m_context;
    PublishRun &m_run;
    StatusDisplay &m_display;
};
