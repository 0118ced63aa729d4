#include "CMonitorDlg.h"

#include "CAboutDlg.h"
#include "CItemDlg.h"
#include "CProgressDlg.h"
#include "DataExchange.h"
#include "FileDialogs.h"
#include "HelpViewer.h"
#include "MessageBoxUi.h"
#include "ProgramIcon.h"
#include "ProgressPlacement.h"
#include "SavePrompt.h"
#include "SpinEdit.h"
#include "TargetTableModel.h"

#include "common/ByteText.h"
#include "engine/CycleRunner.h"
#include "engine/FallbackSoundPlayer.h"
#include "engine/ListDocument.h"
#include "engine/ProcessCommandRunner.h"
#include "engine/QtPeriodTimer.h"
#include "engine/RoundTripText.h"
#include "engine/SocketProbe.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr qint32 minimumPeriod = 1;
constexpr qint32 maximumPeriod = 100000;

// The list view's columns, as the model has them.
constexpr int AddressColumn = TargetTableModel::AddressColumn;
constexpr int PortColumn = TargetTableModel::PortColumn;
constexpr int OkColumn = TargetTableModel::OkColumn;
constexpr int RttColumn = TargetTableModel::RttColumn;
constexpr int DetailsColumn = TargetTableModel::DetailsColumn;

// The range the window offers for "alert after N failed cycles".
constexpr int maximumAlertAfter = 1000;

// A focus change inside the window, not the window losing the focus to
// another one or to a popup (a message box opened by a handler among them).
bool focusLeftWithinWindow(const QEvent *event)
{
    if (event->type() != QEvent::FocusOut)
        return false;
    const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

struct CMonitorDlg::OwnServices
{
    std::unique_ptr<MessageBoxUi> messages;
    std::unique_ptr<QtPeriodTimer> timer;
    std::unique_ptr<FallbackSoundPlayer> sound;
    std::unique_ptr<ProcessCommandRunner> command;
    std::unique_ptr<FileDialogs> fileDialogs;
    std::unique_ptr<HelpViewer> help;
    std::unique_ptr<SavePrompt> savePrompt;
};

CMonitorDlg::CMonitorDlg(QWidget *parent)
    : CMonitorDlg(Services{}, parent)
{
}

CMonitorDlg::CMonitorDlg(Services services, QWidget *parent)
    : QDialog(parent)
    , m_own(std::make_unique<OwnServices>())
{
    if (!services.messages) {
        m_own->messages = std::make_unique<MessageBoxUi>(this);
        services.messages = m_own->messages.get();
    }
    if (!services.periodTimer) {
        m_own->timer = std::make_unique<QtPeriodTimer>();
        services.periodTimer = m_own->timer.get();
    }
    if (!services.sound) {
        // A wave file that cannot be played gives the platform's default
        // sound instead.
        m_own->sound = std::make_unique<FallbackSoundPlayer>([] { QApplication::beep(); });
        services.sound = m_own->sound.get();
    }
    if (!services.command) {
        m_own->command = std::make_unique<ProcessCommandRunner>();
        services.command = m_own->command.get();
    }
    if (!services.fileDialogs) {
        m_own->fileDialogs = std::make_unique<FileDialogs>();
        services.fileDialogs = m_own->fileDialogs.get();
    }
    if (!services.help) {
        m_own->help = std::make_unique<HelpViewer>(*services.messages);
        services.help = m_own->help.get();
    }
    if (!services.savePrompt) {
        m_own->savePrompt = std::make_unique<SavePrompt>(this);
        services.savePrompt = m_own->savePrompt.get();
    }
    if (!services.progressTimer)
        services.progressTimer = [] { return std::make_unique<QtPeriodTimer>(); };
    if (!services.probe) {
        // The probe tells, once and from its worker thread, why ICMP targets
        // cannot be checked; the reason is shown on this window's thread.
        QPointer<CMonitorDlg> window(this);
        IMessageBox *messages = services.messages;
        services.probe = std::make_shared<SocketProbe>([window, messages](const QString &reason) {
            QMetaObject::invokeMethod(
                qApp,
                [window, messages, reason] {
                    if (window) {
                        messages->beep(MessageIcon::Exclamation);
                        messages->showMessage(MessageIcon::Exclamation, reason);
                    }
                },
                Qt::QueuedConnection);
        });
    }
    m_messages = services.messages;
    m_fileDialogs = services.fileDialogs;
    m_help = services.help;
    m_savePrompt = services.savePrompt;
    m_progressTimer = std::move(services.progressTimer);
    m_document = std::make_unique<ListDocument>(*services.messages);
    m_monitor = std::make_unique<Monitor>(Monitor::Services{*services.periodTimer, *services.messages, *services.sound,
                                                            *services.command, *this, std::move(services.probe),
                                                            {}, &m_document->list()});

    setWindowTitle(QStringLiteral("Hollerix"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowIcon(programIcon());

    createControls();
    layOutControls();
    connectCommands();

    // Linux has no per-window system menu to extend; the entry is the
    // window's context menu instead.
    auto *about = new QAction(aboutMenuText(), this);
    connect(about, &QAction::triggered, this, &CMonitorDlg::OnAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    showFields();
    FillListView();
    UpdateControls();
}

CMonitorDlg::~CMonitorDlg()
{
    // The list view and its model read the monitor; the progress window and
    // the monitor (with its cycle and timer) go before the services and the
    // list they use.
    delete m_listView;
    m_listView = nullptr;
    delete m_targets;
    m_targets = nullptr;
    m_progress.reset();
    m_monitor.reset();
}

QString CMonitorDlg::aboutMenuText()
{
    return QStringLiteral("&About Hollerix...");
}

void CMonitorDlg::createControls()
{
    m_targets = new TargetTableModel(*m_monitor, this);
    m_listView = new QTreeView(this);
    m_listView->setModel(m_targets);
    m_listView->setRootIsDecorated(false);
    m_listView->setUniformRowHeights(true);
    m_listView->setItemsExpandable(false);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setAllColumnsShowFocus(true);
    m_listView->header()->setDefaultAlignment(Qt::AlignCenter);
    m_listView->header()->setSectionsMovable(false);
    m_listView->header()->setStretchLastSection(false);
    // The columns' widths, or what their header and widest content need in
    // this font, whichever is more.
    const QFontMetrics metrics = m_listView->fontMetrics();
    const int margin = 2 * m_listView->style()->pixelMetric(QStyle::PM_HeaderMargin) + 12;
    m_listView->setColumnWidth(AddressColumn, 245);
    m_listView->setColumnWidth(PortColumn,
                               qMax(40, qMax(metrics.horizontalAdvance(QStringLiteral("65535")),
                                             metrics.horizontalAdvance(QStringLiteral("ICMP")))
                                            + margin));
    m_listView->setColumnWidth(OkColumn, qMax(40, metrics.horizontalAdvance(QStringLiteral("Yes")) + margin));
    m_listView->setColumnWidth(RttColumn, qMax(metrics.horizontalAdvance(QStringLiteral("RTT (ms)")),
                                               metrics.horizontalAdvance(QStringLiteral("10000.000")))
                                              + margin);
    m_listView->setColumnWidth(DetailsColumn,
                               metrics.horizontalAdvance(QStringLiteral("certificate expires in 14 days")) + margin);

    m_popupAlert = new QCheckBox(QStringLiteral("Popup Alert"), this);
    m_soundPath = new QLineEdit(this);
    m_soundPath->setReadOnly(true);
    m_soundBrowse = new QPushButton(QStringLiteral("..."), this);
    m_soundClear = new QPushButton(QStringLiteral("x"), this);
    m_command = new QLineEdit(this);
    m_period = new SpinEdit(this);
    m_startAutomatically = new QCheckBox(QStringLiteral("Start Automatically"), this);
    m_logNever = new QRadioButton(QStringLiteral("Never"), this);
    m_logOnFailure = new QRadioButton(QStringLiteral("On failure"), this);
    m_logAlways = new QRadioButton(QStringLiteral("Always"), this);
    m_logModes = new QButtonGroup(this);
    m_logModes->addButton(m_logNever, CItemList::logNever);
    m_logModes->addButton(m_logOnFailure, CItemList::logOnFailure);
    m_logModes->addButton(m_logAlways, CItemList::logAlways);
    m_logPath = new QLineEdit(this);
    m_logPath->setReadOnly(true);
    m_logBrowse = new QPushButton(QStringLiteral("..."), this);
    m_logClear = new QPushButton(QStringLiteral("x"), this);
    m_alertAfter = new QSpinBox(this);
    m_alertAfter->setRange(1, maximumAlertAfter);
    m_notifyRecovery = new QCheckBox(QStringLiteral("Notify on recovery"), this);
    m_clearAfter = new QSpinBox(this);
    m_clearAfter->setRange(1, maximumAlertAfter);
    m_probesInFlight = new QSpinBox(this);
    m_probesInFlight->setRange(1, CycleRunner::maxInFlight);
    m_logRtt = new QCheckBox(QStringLiteral("Round-trip time"), this);

    m_edit = new QPushButton(QStringLiteral("&Edit"), this);
    m_add = new QPushButton(QStringLiteral("&Add"), this);
    m_delete = new QPushButton(QStringLiteral("&Delete"), this);
    m_pingNow = new QPushButton(QStringLiteral("&Ping Now"), this);
    m_saveList = new QPushButton(QStringLiteral("&Save List"), this);
    m_loadList = new QPushButton(QStringLiteral("&Load List"), this);
    m_start = new QPushButton(QStringLiteral("S&tart"), this);
    m_stop = new QPushButton(QStringLiteral("St&op"), this);
    m_helpButton = new QPushButton(QStringLiteral("&Help"), this);
    m_about = new QPushButton(QStringLiteral("&About"), this);
    m_close = new QPushButton(QStringLiteral("&Close"), this);

    // Named for tests and accessibility tools.
    const std::initializer_list<std::pair<QWidget *, const char *>> names = {
        {m_listView, "listView"},
        {m_popupAlert, "popupAlert"},
        {m_soundPath, "soundPath"},
        {m_soundBrowse, "soundBrowse"},
        {m_soundClear, "soundClear"},
        {m_command, "command"},
        {m_period, "period"},
        {m_startAutomatically, "startAutomatically"},
        {m_logNever, "logNever"},
        {m_logOnFailure, "logOnFailure"},
        {m_logAlways, "logAlways"},
        {m_logPath, "logPath"},
        {m_logBrowse, "logBrowse"},
        {m_logClear, "logClear"},
        {m_alertAfter, "alertAfter"},
        {m_notifyRecovery, "notifyRecovery"},
        {m_clearAfter, "clearAfter"},
        {m_probesInFlight, "probesInFlight"},
        {m_logRtt, "logRtt"},
        {m_edit, "edit"},
        {m_add, "add"},
        {m_delete, "delete"},
        {m_pingNow, "pingNow"},
        {m_saveList, "saveList"},
        {m_loadList, "loadList"},
        {m_start, "start"},
        {m_stop, "stop"},
        {m_helpButton, "help"},
        {m_about, "about"},
        {m_close, "close"},
    };
    for (const auto &[widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    // No button stands in for OK: the window has none, and Enter outside a
    // button is OK (see keyPressEvent).
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);

    // The small browse and clear buttons are as wide as they are high.
    for (QPushButton *small : {m_soundBrowse, m_soundClear, m_logBrowse, m_logClear}) {
        const int side = qMax(small->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 14,
                              m_soundPath->sizeHint().height());
        small->setFixedSize(side, m_soundPath->sizeHint().height());
    }
    const int periodWidth = m_period->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 36;
    m_period->setFixedWidth(periodWidth);

    m_period->installEventFilter(this);
    m_command->installEventFilter(this);
}

void CMonitorDlg::layOutControls()
{
    auto *alerts = new QGridLayout;
    alerts->addWidget(m_popupAlert, 0, 0, 1, 4);
    auto *soundLabel = new QLabel(QStringLiteral("Sound alert:"), this);
    soundLabel->setBuddy(m_soundPath);
    alerts->addWidget(soundLabel, 1, 0);
    alerts->addWidget(m_soundPath, 1, 1);
    alerts->addWidget(m_soundBrowse, 1, 2);
    alerts->addWidget(m_soundClear, 1, 3);
    auto *commandLabel = new QLabel(QStringLiteral("Execute alert:"), this);
    commandLabel->setBuddy(m_command);
    alerts->addWidget(commandLabel, 2, 0);
    alerts->addWidget(m_command, 2, 1, 1, 3);
    auto *periodLabel = new QLabel(QStringLiteral("Period"), this);
    periodLabel->setBuddy(m_period);
    auto *period = new QHBoxLayout;
    period->addWidget(m_period);
    period->addWidget(new QLabel(QStringLiteral("minutes."), this));
    period->addStretch();
    auto *alertAfterLabel = new QLabel(QStringLiteral("Alert after"), this);
    alertAfterLabel->setBuddy(m_alertAfter);
    auto *alertAfter = new QHBoxLayout;
    alertAfter->addWidget(m_alertAfter);
    alertAfter->addWidget(new QLabel(QStringLiteral("failed timed checks in a row."), this));
    alertAfter->addStretch();
    alertAfter->addWidget(m_notifyRecovery);
    // Raise after N, clear after M: the answers in a row a reported target
    // needs before its recovery.
    auto *clearAfterLabel = new QLabel(QStringLiteral("after"), this);
    clearAfterLabel->setBuddy(m_clearAfter);
    alertAfter->addWidget(clearAfterLabel);
    alertAfter->addWidget(m_clearAfter);
    alerts->addWidget(alertAfterLabel, 3, 0);
    alerts->addLayout(alertAfter, 3, 1, 1, 3);
    alerts->addWidget(periodLabel, 4, 0);
    alerts->addLayout(period, 4, 1, 1, 3);
    auto *probesInFlightLabel = new QLabel(QStringLiteral("Check"), this);
    probesInFlightLabel->setBuddy(m_probesInFlight);
    auto *probesInFlight = new QHBoxLayout;
    probesInFlight->addWidget(m_probesInFlight);
    probesInFlight->addWidget(new QLabel(QStringLiteral("targets at a time."), this));
    probesInFlight->addStretch();
    alerts->addWidget(probesInFlightLabel, 5, 0);
    alerts->addLayout(probesInFlight, 5, 1, 1, 3);
    alerts->addWidget(m_startAutomatically, 6, 0, 1, 4);
    alerts->setColumnStretch(1, 1);

    auto *logging = new QGroupBox(QStringLiteral("Logging"), this);
    auto *modes = new QHBoxLayout;
    modes->addWidget(m_logNever);
    modes->addWidget(m_logOnFailure);
    modes->addWidget(m_logAlways);
    modes->addStretch();
    modes->addWidget(m_logRtt);
    auto *logFile = new QHBoxLayout;
    auto *logLabel = new QLabel(QStringLiteral("Log file"), logging);
    logLabel->setBuddy(m_logPath);
    logFile->addWidget(logLabel);
    logFile->addWidget(m_logPath, 1);
    logFile->addWidget(m_logBrowse);
    logFile->addWidget(m_logClear);
    auto *loggingLayout = new QVBoxLayout(logging);
    loggingLayout->addLayout(modes);
    loggingLayout->addLayout(logFile);

    auto *left = new QVBoxLayout;
    left->addWidget(m_listView, 1);
    left->addLayout(alerts);
    left->addWidget(logging);

    // The buttons down the right edge, grouped by what they work on.
    auto *buttons = new QVBoxLayout;
    const int gap = fontMetrics().height() / 2;
    buttons->addWidget(m_edit);
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    buttons->addSpacing(gap);
    buttons->addWidget(m_pingNow);
    buttons->addSpacing(gap);
    buttons->addWidget(m_saveList);
    buttons->addWidget(m_loadList);
    buttons->addSpacing(gap);
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addStretch();
    buttons->addWidget(m_helpButton);
    buttons->addWidget(m_about);
    buttons->addWidget(m_close);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    // Wide enough for the list view's columns.
    const int columns = m_listView->columnWidth(AddressColumn) + m_listView->columnWidth(PortColumn)
        + m_listView->columnWidth(OkColumn) + m_listView->columnWidth(RttColumn)
        + m_listView->columnWidth(DetailsColumn) + 2 * m_listView->frameWidth()
        + m_listView->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_listView->setMinimumWidth(columns);
}

void CMonitorDlg::connectCommands()
{
    connect(m_add, &QPushButton::clicked, this, &CMonitorDlg::OnAdd);
    connect(m_edit, &QPushButton::clicked, this, &CMonitorDlg::OnEdit);
    // A double click edits only while the Edit button may.
    connect(m_listView, &QTreeView::doubleClicked, this, [this] {
        if (m_edit->isEnabled())
            OnEdit();
    });
    connect(m_delete, &QPushButton::clicked, this, &CMonitorDlg::OnDelete);
    connect(m_pingNow, &QPushButton::clicked, this, [this] { m_monitor->OnPingNow(); });
    connect(m_saveList, &QPushButton::clicked, this, &CMonitorDlg::SaveList);
    connect(m_loadList, &QPushButton::clicked, this, &CMonitorDlg::OnLoadList);
    connect(m_start, &QPushButton::clicked, this, [this] { m_monitor->OnStart(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_monitor->OnStop(); });
    connect(m_helpButton, &QPushButton::clicked, this, &CMonitorDlg::OnHelp);
    connect(m_about, &QPushButton::clicked, this, &CMonitorDlg::OnAbout);
    connect(m_close, &QPushButton::clicked, this, &CMonitorDlg::reject);

    connect(m_popupAlert, &QCheckBox::clicked, this, &CMonitorDlg::OnPopupAlert);
    connect(m_startAutomatically, &QCheckBox::clicked, this, &CMonitorDlg::OnStartAutomatically);
    connect(m_logModes, &QButtonGroup::buttonClicked, this, &CMonitorDlg::OnLogMode);
    connect(m_period, &SpinEdit::stepped, this, &CMonitorDlg::OnPeriodChanged);
    connect(m_soundBrowse, &QPushButton::clicked, this, &CMonitorDlg::OnSoundBrowse);
    connect(m_soundClear, &QPushButton::clicked, this, &CMonitorDlg::OnSoundClear);
    connect(m_logBrowse, &QPushButton::clicked, this, &CMonitorDlg::OnLogBrowse);
    connect(m_logClear, &QPushButton::clicked, this, &CMonitorDlg::OnLogClear);
    connect(m_alertAfter, &QSpinBox::valueChanged, this, &CMonitorDlg::OnAlertAfter);
    connect(m_notifyRecovery, &QCheckBox::clicked, this, &CMonitorDlg::OnNotifyRecovery);
    connect(m_clearAfter, &QSpinBox::valueChanged, this, &CMonitorDlg::OnClearAfter);
    connect(m_probesInFlight, &QSpinBox::valueChanged, this, &CMonitorDlg::OnProbesInFlight);
    connect(m_logRtt, &QCheckBox::clicked, this, &CMonitorDlg::OnLogRtt);
}

// --- data exchange ---

bool CMonitorDlg::readFields()
{
    ListDocument::Fields &fields = m_document->fields();
    fields.m_bStartAutomatically = m_startAutomatically->isChecked() ? 1 : 0;
    const auto period = DataExchange::parseInteger(m_period->text());
    if (!period || *period < minimumPeriod || *period > maximumPeriod) {
        // Focus changes while the message is up or on the way back to the
        // period box are not the user's: they read nothing.
        const QScopedValueRollback<bool> refusing(m_refusing, true);
        m_messages->beep(MessageIcon::Exclamation);
        m_messages->showMessage(MessageIcon::Exclamation,
                                period ? DataExchange::rangeMessage(minimumPeriod, maximumPeriod)
                                       : DataExchange::integerMessage());
        m_period->setFocus(Qt::OtherFocusReason);
        m_period->selectText();
        return false;
    }
    fields.m_nPeriod = *period;
    fields.m_strSoundFile = m_soundPath->text();
    fields.m_bPopupAlert = m_popupAlert->isChecked() ? 1 : 0;
    fields.m_strExecuteCommand = m_command->text();
    fields.m_nLogMode = m_logModes->checkedId();
    fields.m_strLogFile = m_logPath->text();
    return true;
}

void CMonitorDlg::showFields()
{
    const ListDocument::Fields &fields = m_document->fields();
    m_startAutomatically->setChecked(fields.m_bStartAutomatically != 0);
    m_period->setText(QString::number(fields.m_nPeriod));
    m_soundPath->setText(fields.m_strSoundFile);
    m_popupAlert->setChecked(fields.m_bPopupAlert != 0);
    m_command->setText(fields.m_strExecuteCommand);
    // A mode no button stands for (only a hand-made file holds one) checks
    // none of them.
    if (QAbstractButton *mode = m_logModes->button(fields.m_nLogMode)) {
        mode->setChecked(true);
    } else {
        m_logModes->setExclusive(false);
        for (QAbstractButton *b : m_logModes->buttons())
            b->setChecked(false);
        m_logModes->setExclusive(true);
    }
    m_logPath->setText(fields.m_strLogFile);
    {
        // Shown, not an edit of the user's: the list keeps a value the box
        // cannot show (only a hand-made file holds one).
        const QSignalBlocker quiet(m_alertAfter);
        m_alertAfter->setValue(fields.m_nAlertAfter);
    }
    m_notifyRecovery->setChecked(fields.m_bNotifyRecovery != 0);
    {
        const QSignalBlocker quiet(m_clearAfter);
        m_clearAfter->setValue(fields.m_nClearAfter);
    }
    {
        // As above: a count beyond the box's range stays in the list, and
        // the cycle takes the nearest bound of it.
        const QSignalBlocker quiet(m_probesInFlight);
        m_probesInFlight->setValue(fields.m_nProbesInFlight);
    }
    m_logRtt->setChecked(fields.m_bLogRtt != 0);
}

// --- list view ---

void CMonitorDlg::FillListView()
{
    m_targets->reload();
}

CItem *CMonitorDlg::selectedTarget() const
{
    const QModelIndexList selected = m_listView->selectionModel()->selectedRows();
    if (selected.isEmpty() || selected.first().row() >= m_monitor->list().count())
        return nullptr;
    return &m_monitor->list().at(selected.first().row());
}

void CMonitorDlg::setRowResult(int row, bool ok)
{
    m_targets->setRowResult(row, ok);
}

void CMonitorDlg::setRowOutcome(int row, const ProbeOutcome &outcome)
{
    m_targets->setRowOutcome(row, outcome);
}

void CMonitorDlg::UpdateControls()
{
    const bool running = m_monitor->isRunning();
    for (QWidget *w : std::initializer_list<QWidget *>{m_add, m_edit, m_delete, m_loadList, m_start, m_popupAlert,
                                                       m_soundBrowse, m_soundClear, m_command, m_alertAfter,
                                                       m_notifyRecovery, m_clearAfter})
        w->setEnabled(!running);
    m_stop->setEnabled(running);
    const bool logFile = !running && m_document->fields().m_nLogMode != CItemList::logNever;
    for (QWidget *w : std::initializer_list<QWidget *>{m_logPath, m_logBrowse, m_logClear})
        w->setEnabled(logFile);
}

// --- progress window ---

void CMonitorDlg::showProgress()
{
    m_progress = std::make_unique<CProgressDlg>(m_progressTimer(), this);
    // A timed cycle of a window in the background does not take the focus
    // from what the user is doing.
    m_progress->setAttribute(Qt::WA_ShowWithoutActivating, !isActiveWindow());
    // Not over this window's commands (Stop above all), which stay usable
    // for the whole cycle. The progress window's frame is taken to be as
    // thick as this one's.
    m_progress->adjustSize();
    const QSize decoration = frameGeometry().size() - geometry().size();
    const QRect free(m_listView->mapToGlobal(QPoint(0, 0)), m_listView->size());
    const QRect frame = ProgressPlacement::place(frameGeometry(), m_progress->size() + decoration,
                                                 screen()->availableGeometry(), free);
    m_progress->move(frame.topLeft());
    m_progress->show();
}

void CMonitorDlg::closeProgress()
{
    m_progress.reset();
}

// --- list file ---

void CMonitorDlg::loadFromCommandLine(const QString &path)
{
    const ListFile::LoadResult result = m_document->loadAtStart(path);
    if (showLoaded(result) && m_monitor->list().m_bStartAutomatically)
        m_monitor->OnStart();
}

bool CMonitorDlg::LoadList(const QString &path)
{
    return showLoaded(m_document->load(path));
}

bool CMonitorDlg::showLoaded(ListFile::LoadResult result)
{
    if (result == ListFile::LoadResult::FormatError)
        return false;
    // New targets: none of them has been probed in this run.
    if (result == ListFile::LoadResult::Loaded)
        m_monitor->forgetResults();
    // Also when nothing was read: the (unchanged) list's settings come back.
    showFields();
    FillListView();
    UpdateControls();
    return true;
}

bool CMonitorDlg::SaveList()
{
    const QString path = m_fileDialogs->saveList(this);
    return !path.isEmpty() && m_document->save(path);
}

bool CMonitorDlg::isListChanged() const
{
    return m_document->isChanged();
}

void CMonitorDlg::OnLoadList()
{
    // A changed list is not replaced without a word, as it is not closed.
    if (hasUntakenText() && !takeTypedFields())
        return;
    if (!maySetListAside(SetAside::Loading))
        return;
    const QString path = m_fileDialogs->openList(this);
    if (!path.isEmpty())
        LoadList(path);
}

// --- targets ---

void CMonitorDlg::OnAdd()
{
    auto item = std::make_unique<CItem>();
    // Added however the editor was closed.
    CItemDlg::Edit(*item, this);
    m_monitor->list().append(std::move(item));
    FillListView();
}

void CMonitorDlg::OnEdit()
{
    if (CItem *item = selectedTarget())
        CItemDlg::Edit(*item, this);
    FillListView();
}

void CMonitorDlg::OnDelete()
{
    if (const CItem *item = selectedTarget())
        m_monitor->list().remove(item);
    FillListView();
}

// --- settings ---

void CMonitorDlg::OnPopupAlert()
{
    if (readFields()) {
        m_document->take(ListDocument::Setting::PopupAlert);
        return;
    }
    // Nothing was copied: the box shows the setting in force again.
    m_popupAlert->setChecked(m_document->list().m_bPopupAlert != 0);
}

void CMonitorDlg::OnStartAutomatically()
{
    if (readFields()) {
        m_document->take(ListDocument::Setting::StartAutomatically);
        return;
    }
    ListDocument::Fields &fields = m_document->fields();
    fields.m_bStartAutomatically = m_document->list().m_bStartAutomatically;
    m_startAutomatically->setChecked(fields.m_bStartAutomatically != 0);
}

void CMonitorDlg::OnLogMode()
{
    if (readFields()) {
        UpdateControls();
        m_monitor->setLogMode(m_document->fields().m_nLogMode);
        return;
    }
    if (QAbstractButton *mode = m_logModes->button(m_document->list().m_nLogMode))
        mode->setChecked(true);
    UpdateControls();
}

void CMonitorDlg::OnPeriodChanged()
{
    if (readFields())
        m_document->take(ListDocument::Setting::Period);
}

void CMonitorDlg::OnCommandChanged()
{
    if (readFields())
        m_document->take(ListDocument::Setting::ExecuteCommand);
}

void CMonitorDlg::OnSoundBrowse()
{
    const QString path = m_fileDialogs->openSound(this);
    if (path.isEmpty())
        return;
    m_document->setSoundFile(path);
    showFields();
}

void CMonitorDlg::OnSoundClear()
{
    m_document->setSoundFile(QString());
    showFields();
}

void CMonitorDlg::OnLogBrowse()
{
    const QString path = m_fileDialogs->saveLog(this);
    if (path.isEmpty())
        return;
    m_document->setLogFile(path);
    showFields();
}

void CMonitorDlg::OnLogClear()
{
    m_document->setLogFile(QString());
    showFields();
}

void CMonitorDlg::OnAlertAfter(int failures)
{
    m_document->setAlertAfter(failures);
}

void CMonitorDlg::OnNotifyRecovery()
{
    m_document->setNotifyRecovery(m_notifyRecovery->isChecked() ? 1 : 0);
}

void CMonitorDlg::OnClearAfter(int answers)
{
    m_document->setClearAfter(answers);
}

void CMonitorDlg::OnProbesInFlight(int count)
{
    // Taken by the cycles that start from now on, so it may change while
    // monitoring.
    m_document->setProbesInFlight(count);
}

void CMonitorDlg::OnLogRtt()
{
    // Taken by the cycles that start from now on.
    m_document->setLogRtt(m_logRtt->isChecked() ? 1 : 0);
}

// --- help, about, closing ---

void CMonitorDlg::OnHelp()
{
    m_help->showHelp(HelpViewer::helpFilePath(), this);
}

void CMonitorDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

bool CMonitorDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_refusing && focusLeftWithinWindow(event)) {
        if (watched == m_period)
            OnPeriodChanged();
        else if (watched == m_command)
            OnCommandChanged();
    }
    return QDialog::eventFilter(watched, event);
}

void CMonitorDlg::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        // Enter presses the push button that has the focus and edits the
        // selected row of the list view (while Edit may); anywhere else it is
        // the dialog's OK.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget())) {
            button->click();
        } else if (focusWidget() == m_listView && selectedTarget()) {
            if (m_edit->isEnabled())
                OnEdit();
        } else {
            accept();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CMonitorDlg::hasUntakenText() const
{
    const ListDocument::Fields &fields = m_document->fields();
    return m_period->text() != QString::number(fields.m_nPeriod) || m_command->text() != fields.m_strExecuteCommand;
}

bool CMonitorDlg::takeTypedFields()
{
    if (!readFields())
        return false;
    OnPeriodChanged();
    OnCommandChanged();
    return true;
}

bool CMonitorDlg::maySetListAside(SetAside why)
{
    // One question (and the save it may lead to) at a time, whatever else
    // asks the window to close or to load meanwhile.
    if (m_asking)
        return false;
    if (!isListChanged())
        return true;
    const QScopedValueRollback<bool> asking(m_asking, true);
    const ISavePrompt::Answer answer = m_savePrompt->askToSave();
    if (m_terminating)
        return false; // closed already, while the question was up
    switch (answer) {
    case ISavePrompt::Answer::Save:
        // Only a save that was done lets the list go.
        return SaveList() && !isListChanged();
    case ISavePrompt::Answer::Discard:
        if (why == SetAside::Closing)
            m_discarded = true;
        return true;
    case ISavePrompt::Answer::Cancel:
        break;
    }
    return false;
}

void CMonitorDlg::accept()
{
    if (takeTypedFields() && maySetListAside(SetAside::Closing))
        QDialog::accept();
}

void CMonitorDlg::reject()
{
    if (m_terminating)
        return;
    if (hasUntakenText() && !takeTypedFields())
        return;
    if (!maySetListAside(SetAside::Closing))
        return;
    if (m_monitor->isRunning())
        m_monitor->OnStop();
    QDialog::reject();
}

void CMonitorDlg::done(int result)
{
    // Every way of closing ends here: a changed list goes only when the user
    // discarded it or the program is ending, never after a save that failed.
    if (!m_terminating && !m_discarded && isListChanged())
        return;
    QDialog::done(result);
}

void CMonitorDlg::terminate()
{
    if (m_terminating)
        return;
    m_terminating = true;
    m_monitor->shutDown();
    done(QDialog::Rejected);
}
