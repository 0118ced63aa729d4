#pragma once

#include "Picture.h"

#include <optional>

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
