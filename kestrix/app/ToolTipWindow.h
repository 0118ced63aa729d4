#pragma once

#include "feedback/ToolTipMetrics.h"

#include <QWidget>

class QLabel;
class StatusDisplay;
class ToolTipModel;

// The tracker's own tooltip: a borderless window whose black background
// rims a yellow label. It mirrors the tooltip model and tells the tooltip
// logic the sizes only the window system knows, for as long as it exists.
class ToolTipWindow : public QWidget, public ToolTipMetrics
{
    Q_OBJECT
public:
    // The main window parents the tooltip; its place and screen are the
    // ones the tooltip is placed against.
    ToolTipWindow(StatusDisplay &display, QWidget *mainWindow);
    ~ToolTipWindow() override;

    QLabel *label() const { return m_label; }

    QSize labelSize(const QString &caption) const override;
    QPoint windowOrigin() const override;
    QRect screenGeometry() const override;

private:
    void mirror();

    StatusDisplay &m_display;
    const ToolTipModel &m_model;
    QWidget *m_mainWindow;
    QLabel *m_label;
};
