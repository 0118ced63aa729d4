#pragma once

#include <QObject>
#include <QRect>
#include <QString>

// The tracker's own tooltip window as data: the caption of its label, its
// geometry on the screen and whether it is shown. The tooltip logic writes
// it; the tooltip widget mirrors it.
class ToolTipModel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QString text() const { return m_text; }
    // Left, top, width and height on the screen, in pixels.
    QRect geometry() const { return m_geometry; }
    bool isVisible() const { return m_visible; }

    void setText(const QString &text);
    void setGeometry(const QRect &geometry);
    void setVisible(bool visible);

signals:
    void changed();

private:
    QString m_text;
    QRect m_geometry{0, 0, 0, 0};
    bool m_visible = false;
};
