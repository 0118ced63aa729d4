#include "ToolTipWindow.h"

#include "feedback/StatusDisplay.h"
#include "feedback/ToolTipModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>

namespace {
// Colour value 0x0000FFFF as the window system stores it (0x00BBGGRR).
const QColor LabelBackground(0xFF, 0xFF, 0x00);
constexpr qreal LabelPointSize = 7.8;
} // namespace

ToolTipWindow::ToolTipWindow(StatusDisplay &display, QWidget *mainWindow)
    : QWidget(mainWindow, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput)
    , m_display(display)
    , m_model(display.toolTip())
    , m_mainWindow(mainWindow)
    , m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("TTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette rim = palette();
    rim.setColor(QPalette::Window, Qt::black);
    setPalette(rim);

    m_label->setObjectName(QStringLiteral("TTipText"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAutoFillBackground(true);
    QFont font = m_label->font();
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPointSizeF(LabelPointSize);
    m_label->setFont(font);
    QPalette face = m_label->palette();
    face.setColor(QPalette::Window, LabelBackground);
    face.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    m_label->setPalette(face);

    connect(&m_model, &ToolTipModel::changed, this, &ToolTipWindow::mirror);
    m_display.setToolTipMetrics(this);
    mirror();
}

ToolTipWindow::~ToolTipWindow()
{
    m_display.setToolTipMetrics(nullptr);
}

QSize ToolTipWindow::labelSize(const QString &caption) const
{
    // The label sizes itself to its caption.
    return QFontMetrics(m_label->font()).size(0, caption);
}

QPoint ToolTipWindow::windowOrigin() const
{
    return m_mainWindow->mapToGlobal(QPoint(0, 0));
}

QRect ToolTipWindow::screenGeometry() const
{
    const QScreen *screen = m_mainWindow->screen();
    return screen ? screen->geometry() : QRect(0, 0, 0, 0);
}

void ToolTipWindow::mirror()
{
    const QString text = m_model.text();
    if (m_label->text() != text)
        m_label->setText(text);
    const int rim = StatusDisplay::ToolTipRim;
    m_label->setGeometry(QRect(QPoint(rim, rim), labelSize(text)));
    const QRect geometry = m_model.geometry();
    // A window cannot be empty; the first request gives it a size.
    if (!geometry.isEmpty() && this->geometry() != geometry)
        setGeometry(geometry);
    setVisible(m_model.isVisible() && !geometry.isEmpty());
}
