#pragma once

#include "core/Picture.h"

#include <QPoint>
#include <QString>

#include <optional>

class Tracker;

// The kind of icon a drag comes from, and its slot.
enum class IconKind { LinkBox, MailBox };

struct IconDrag
{
    IconKind kind = IconKind::LinkBox;
    int slot = 0;
};

// Where an icon is dragged over or dropped: a run button, the e-mail
// button, or one of the icons (with its slot).
enum class DropTarget { ButtonOnline, ButtonOffline, ButtonCheckMail, LinkBox, MailBox };

struct DropSpot
{
    DropTarget target = DropTarget::ButtonOnline;
    int slot = 0; // for the icons
};

// What the window reports of a drag passing a target.
enum class DragMotion { Enter, Over, Leave };

// The drag picture the drag keeps, or the one it takes. Picture::None
// asks for the platform's plain drag outline.
using DragImage = std::optional<Picture>;

// The gestures of the link icons: dropped on ONline or OFFline they publish
// their link alone, dropped on another link icon they copy the whole link
// there; the drag picture shows what a drop would do; resting on an icon
// shows where the link publishes. The mailbox icons' drag pictures are
// decided here as well, so that the window asks one place for every drag.
class LinkGestures
{
public:
    explicit LinkGestures(Tracker &tracker);

    // The picture a drag carries when it starts.
    Picture dragStarted(const IconDrag &drag) const;
    // A drag passes spot: hides the tooltip where the icons ask for it and
    // returns the new drag picture, if it changes.
    DragImage dragMoved(const IconDrag &drag, const DropSpot &spot, DragMotion motion);
    // A drop of a link icon; drops of other icons and on other targets are
    // not this class's (see Tracker::iconDropped).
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

    Tracker &m_tracker;
};
