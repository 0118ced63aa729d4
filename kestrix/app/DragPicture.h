#pragma once

#include "core/Picture.h"

#include <QTimer>
#include <QWidget>

// The picture an icon drag carries: a small shaped window that hangs beside
// the pointer while the drag lasts and changes as the drag passes targets.
// Qt's own drag pixmap is fixed once the drag has begun, so the drag itself
// carries none and this window stands in for it.
class DragPicture : public QWidget
{
    Q_OBJECT
public:
    explicit DragPicture(QWidget *parent = nullptr);

    // Shows picture beside the pointer until stop(); Picture::None hides it
    // for the time being, leaving the platform's plain drag cursor.
    void start(Picture picture);
    void setPicture(Picture picture);
    void stop();

    Picture picture() const { return m_picture; }
    bool isDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    Picture m_picture = Picture::None;
    bool m_dragging = false;
    QTimer m_follow;
};
