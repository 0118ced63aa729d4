#include "DragPicture.h"

#include "Pictures.h"

#include <QBitmap>
#include <QCursor>
#include <QPainter>

namespace {
constexpr int Size = 32;
// Down and to the right of the pointer, so the picture never lies under
// it and the drop always finds the control beneath.
const QPoint Offset(8, 8);
constexpr int FollowInterval = 15;
} // namespace

DragPicture::DragPicture(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput
                          | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("DragPicture"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(Size, Size);
    m_follow.setInterval(FollowInterval);
    connect(&m_follow, &QTimer::timeout, this, &DragPicture::follow);
}

void DragPicture::start(Picture picture)
{
    m_dragging = true;
    m_follow.start();
    setPicture(picture);
}

void DragPicture::setPicture(Picture picture)
{
    m_picture = picture;
    if (!m_dragging)
        return;
    if (picture == Picture::None) {
        hide();
        return;
    }
    const QPixmap pixmap = pictureIcon(picture).pixmap(Size, Size);
    setMask(pixmap.mask());
    follow();
    show();
    update();
}

void DragPicture::stop()
{
    m_dragging = false;
    m_follow.stop();
    m_picture = Picture::None;
    hide();
}

void DragPicture::follow()
{
    move(QCursor::pos() + Offset);
}

void DragPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, pictureIcon(m_picture).pixmap(Size, Size));
}
