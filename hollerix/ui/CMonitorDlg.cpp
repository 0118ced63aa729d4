#include "CMonitorDlg.h"

#include "ListFile.h"
#include "SocketProbe.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The probe tells, once, why ICMP targets cannot be checked; the reason is
// shown in a message box on the window's thread.
std::shared_ptr<SocketProbe> makeProbe(CMonitorDlg *window)
{
    QPointer<CMonitorDlg> target(window);
    return std::make_shared<SocketProbe>([target](const QString &reason) {
        QMetaObject::invokeMethod(
            qApp,
            [target, reason] {
                if (target)
                    MessageBoxUi(target).showMessage(MessageIcon::Exclamation, reason);
            },
            Qt::QueuedConnection);
    });
}

} // namespace

CMonitorDlg::CMonitorDlg(QWidget *parent)
    : QDialog(parent)
    , m_messages(this)
    , m_sound([] { QApplication::beep(); })
    , m_monitor({m_timer, m_messages, m_sound, m_command, *this, makeProbe(this)})
{
    setWindowTitle(QStringLiteral("Hollerix"));

    m_listView = new QTreeWidget(this);
    m_listView->setRootIsDecorated(false);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView->setHeaderLabels({QStringLiteral("IP Address"), QStringLiteral("Port"), QStringLiteral("OK")});
    m_listView->header()->setDefaultAlignment(Qt::AlignCenter);
    m_listView->setColumnWidth(0, 245);
    m_listView->setColumnWidth(1, 40);
    m_listView->setColumnWidth(2, 40);
    m_status = new QLabel(this);

    m_pingNow = new QPushButton(QStringLiteral("&Ping Now"), this);
    m_start = new QPushButton(QStringLiteral("S&tart"), this);
    m_stop = new QPushButton(QStringLiteral("St&op"), this);
    auto *close = new QPushButton(QStringLiteral("&Close"), this);
    for (QPushButton *b : {m_pingNow, m_start, m_stop, close})
        b->setAutoDefault(false);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_pingNow);
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *left = new QVBoxLayout;
    left->addWidget(m_listView);
    left->addWidget(m_status);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    connect(m_pingNow, &QPushButton::clicked, &m_monitor, &Monitor::OnPingNow);
    connect(m_start, &QPushButton::clicked, &m_monitor, &Monitor::OnStart);
    connect(m_stop, &QPushButton::clicked, &m_monitor, &Monitor::OnStop);
    connect(close, &QPushButton::clicked, this, &CMonitorDlg::reject);

    resize(520, 360);
    FillListView();
    updateControls();
}

CMonitorDlg::~CMonitorDlg() = default;

void CMonitorDlg::loadFromCommandLine(const QString &path)
{
    if (ListFile::LoadList(path, m_monitor.listHolder(), m_messages) == ListFile::LoadResult::FormatError)
        return;
    FillListView();
    updateControls();
    if (m_monitor.list().m_bStartAutomatically)
        m_monitor.OnStart();
}

void CMonitorDlg::FillListView()
{
    m_listView->clear();
    for (const auto &item : m_monitor.list()) {
        auto *row = new QTreeWidgetItem(m_listView);
        row->setText(0, QString::fromLocal8Bit(item->m_strAddress));
        row->setText(1, item->isIcmp() ? QStringLiteral("ICMP") : QString::number(item->m_nPort));
        row->setText(2, item->m_bLastOk ? QStringLiteral("Yes") : QStringLiteral("No"));
        for (int c = 0; c < 3; ++c)
            row->setTextAlignment(c, Qt::AlignCenter);
    }
}

void CMonitorDlg::setRowResult(int row, bool ok)
{
    if (QTreeWidgetItem *item = m_listView->topLevelItem(row))
        item->setText(2, ok ? QStringLiteral("Yes") : QStringLiteral("No"));
}

void CMonitorDlg::updateControls()
{
    const bool running = m_monitor.isRunning();
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
}

void CMonitorDlg::showProgress()
{
    m_status->setText(QStringLiteral("Checking..."));
}

void CMonitorDlg::closeProgress()
{
    m_status->clear();
}

void CMonitorDlg::reject()
{
    if (m_monitor.isRunning())
        m_monitor.OnStop();
    QDialog::reject();
}
