#include "CProgressDlg.h"

#include "engine/IPeriodTimer.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int minimum = 0;
constexpr int maximum = 100;
constexpr int step = 10;
} // namespace

CProgressDlg::CProgressDlg(std::unique_ptr<IPeriodTimer> timer, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_timer(std::move(timer))
{
    setWindowTitle(caption());

    m_bar = new QProgressBar(this);
    m_bar->setRange(minimum, maximum);
    m_bar->setValue(minimum);
    m_bar->setTextVisible(false);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(m_bar);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->addStretch();
    // Wide enough for the caption in a title bar of the same font.
    setMinimumWidth(qMax(fontMetrics().horizontalAdvance(caption()) + 160, fontMetrics().averageCharWidth() * 60));

    m_timer->setHandler([this](quint32 id) { onTimer(id); });
    m_nTimerId = m_timer->setTimer(stepIntervalMs);
}

CProgressDlg::~CProgressDlg()
{
    m_timer->setHandler({});
    if (m_nTimerId != 0)
        m_timer->killTimer(m_nTimerId);
}

QString CProgressDlg::caption()
{
    return QStringLiteral("Checking connections.  Please wait...");
}

int CProgressDlg::position() const
{
    return m_bar->value();
}

void CProgressDlg::onTimer(quint32 id)
{
    if (id == 0 || id != m_nTimerId)
        return;
    m_timer->killTimer(m_nTimerId);
    m_nTimerId = 0;
    stepIt();
    m_nTimerId = m_timer->setTimer(stepIntervalMs);
}

void CProgressDlg::stepIt()
{
    int next = m_bar->value() + step;
    if (next > maximum)
        next = (next - minimum) % (maximum - minimum) + minimum;
    m_bar->setValue(next);
}
