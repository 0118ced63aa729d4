#include "LinkGestures.h"

#include "PublishRun.h"

#include "feedback/StatusDisplay.h"

#include <array>

namespace {

// The ten texts of a link, in the order of its record.
std::array<QString, 10> texts(const LinkProfile &link)
{
    return {link.RemoteHost, link.Login,    link.Password,      link.Template,  link.LocalFile,
            link.RemoteFile, link.IPDummy,  link.DateTimeDummy, link.HTTPDummy, link.FTPDummy};
}

bool isBlank(const LinkProfile &link)
{
    for (const QString &text : texts(link)) {
        if (!text.isEmpty())
            return false;
    }
    return true;
}

bool holdsDefaults(const LinkProfile &link)
{
    return texts(link) == texts(LinkProfile());
}

} // namespace

LinkGestures::LinkGestures(const FeatureContext &context, PublishRun &run, StatusDisplay &display)
    : m_context(context)
    , m_run(run)
    , m_display(display)
{
}

Picture LinkGestures::linkPicture(int slot) const
{
    return m_context.model.control(linkBox(slot)).picture;
}

Picture LinkGestures::dragStarted(const IconDrag &drag) const
{
    if (drag.kind == IconKind::MailBox)
        return Picture::IconMAILon;
    return SlotTable<LinkProfile>::isSlot(drag.slot) ? linkPicture(drag.slot) : Picture::None;
}

DragImage LinkGestures::dragMoved(const IconDrag &drag, const DropSpot &spot, DragMotion motion)
{
    if (!SlotTable<LinkProfile>::isSlot(drag.slot))
        return std::nullopt;
    return drag.kind == IconKind::LinkBox ? linkDragMoved(drag.slot, spot, motion)
                                          : mailDragMoved(drag.slot, spot, motion);
}

DragImage LinkGestures::linkDragMoved(int source, const DropSpot &spot, DragMotion motion)
{
    switch (spot.target) {
    case DropTarget::ButtonOnline:
    case DropTarget::ButtonOffline:
        if (motion == DragMotion::Enter)
            return spot.target == DropTarget::ButtonOnline ? Picture::IconON : Picture::IconOFF;
        // Leaving a run button shows the window's own background picture,
        // which is empty: the plain drag outline.
        if (motion == DragMotion::Leave)
            return Picture::None;
        return std::nullopt;
    case DropTarget::LinkBox:
        m_display.TTipOFF();
        if (motion == DragMotion::Enter)
            return spot.slot == source ? linkPicture(source) : Picture::IconCOPY;
        if (motion == DragMotion::Leave)
            return linkPicture(source);
        return std::nullopt;
    case DropTarget::ButtonCheckMail:
    case DropTarget::MailBox:
        break;
    }
    return std::nullopt;
}

DragImage LinkGestures::mailDragMoved(int source, const DropSpot &spot, DragMotion motion)
{
    // Any drag over a link icon hides the tooltip; the link icons' other
    // handlers ignore a mailbox.
    if (spot.target == DropTarget::LinkBox) {
        m_display.TTipOFF();
        return std::nullopt;
    }
    if (spot.target != DropTarget::MailBox)
        return std::nullopt;
    m_display.TTipOFF();
    if (motion == DragMotion::Enter)
        return spot.slot == source ? Picture::IconMAILon : Picture::IconMAILcopy;
    if (motion == DragMotion::Leave)
        return Picture::IconMAILon;
    return std::nullopt;
}

void LinkGestures::linkDropped(int source, const DropSpot &spot)
{
    if (!SlotTable<LinkProfile>::isSlot(source))
        return;
    switch (spot.target) {
    case DropTarget::ButtonOnline:
        m_run.GoOnline(source);
        break;
    case DropTarget::ButtonOffline:
        m_run.GoOffline(source);
        break;
    case DropTarget::LinkBox:
        copyLink(source, spot.slot);
        break;
    case DropTarget::ButtonCheckMail:
    case DropTarget::MailBox:
        break;
    }
}

void LinkGestures::copyLink(int source, int target)
{
    if (!SlotTable<LinkProfile>::isSlot(source) || !SlotTable<LinkProfile>::isSlot(target))
        return;
    // Held in memory only: the file learns of it at the next save.
    m_context.links[target] = m_context.links[source];
    m_context.model.setPicture(linkBox(target), linkPicture(source));
}

QString LinkGestures::linkBoxTipText(int slot) const
{
    if (!SlotTable<LinkProfile>::isSlot(slot))
        return {};
    const LinkProfile &link = m_context.links[slot];
    if (isBlank(link) || holdsDefaults(link))
        return QStringLiteral(" - ");
    // The password stays out of the tip.
    return link.RemoteHost + QStringLiteral(" [") + link.Login + QStringLiteral("]\r\n") + link.Template
        + QStringLiteral("-->") + link.RemoteFile;
}

void LinkGestures::onPointerOverLinkBox(int slot, int x, int y)
{
    if (SlotTable<LinkProfile>::isSlot(slot))
        m_display.ShowTooltip(linkBoxTipText(slot), x, y);
}
