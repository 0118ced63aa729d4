#include "MainWindow.h"

#include "AboutBox.h"
#include "Colours.h"
#include "DragPicture.h"
#include "GapField.h"
#include "HelpViewer.h"
#include "Pictures.h"
#include "DnsNameRow.h"
#include "SetupDialog.h"
#include "ToolTipWindow.h"
#include "TrayIcon.h"

#include "core/MailSummary.h"
#include "feedback/StatusDisplay.h"
#include "feedback/DesktopNotifier.h"
#include "tracker/Tracker.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDrag>
#include <QMimeData>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// An icon that reacts to a click, as the link and mailbox pictures do.
QToolButton *makePictureBox(const QString &name)
{
    auto *box = new QToolButton;
    box->setObjectName(name);
    box->setAutoRaise(true);
    box->setIconSize(QSize(32, 32));
    box->setFixedSize(40, 40);
    return box;
}

// The least width of status panels 1 and 2; panel 3 takes the rest.
constexpr int FixedPanelWidth = 80;

QLineEdit *makeBox(const QString &name, int width, bool readOnly = false)
{
    auto *box = new QLineEdit;
    box->setObjectName(name);
    box->setReadOnly(readOnly);
    if (width > 0)
        box->setFixedWidth(width);
    return box;
}

} // namespace

const QString MainWindow::IconMimeType = QStringLiteral("application/x-kestrix-icon");

MainWindow::MainWindow(Tracker &tracker, QWidget *parent)
    : QMainWindow(parent)
    , m_tracker(tracker)
    , m_model(tracker.model)
    , m_runDrag([](QDrag &drag) { return drag.exec(Qt::MoveAction); })
{
    setObjectName(QStringLiteral("Kestrix"));
    // Fixed size, no maximize button; the start state Maximized still applies.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(programIcon());

    buildMenus();
    setCentralWidget(buildCentralWidget());
    buildStatusBar();
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    m_tray = new TrayIcon(m_tracker, m_fileMenu, this);
    m_toolTip = new ToolTipWindow(m_tracker.statusDisplay(), this);
    // Notices go to the desktop's notification server, or to the tray's
    // balloon where there is none. The session bus is not touched before
    // the first notice.
    connect(&m_tracker, &Tracker::desktopNotice, this, [this](const QString &summary, const QString &body) {
        if (!m_notifier) {
            m_notifier = new DesktopNotifier(QDBusConnection::sessionBus(), this);
            connect(m_notifier, &DesktopNotifier::fallbackRequested, this,
                    [this](const QString &s, const QString &b) {
                        if (m_tray->isShown())
                            m_tray->icon().showMessage(s, b);
                    });
        }
        m_notifier->notify(summary, body);
    });
    watchPointer();
    watchGestures();

    connect(&m_model, &MainWindowModel::controlChanged, this, &MainWindow::showControl);
    connect(&m_model, &MainWindowModel::captionChanged, this, [this] { setWindowTitle(m_model.caption()); });
    connect(&m_model, &MainWindowModel::windowIconChanged, this,
            [this] { setWindowIcon(pictureIcon(m_model.windowIcon())); });
    connect(&m_model, &MainWindowModel::windowStateChanged, this, &MainWindow::applyWindowState);

    connect(&m_tracker, &Tracker::aboutRequested, this, [this] { showAboutBox(this); });
    connect(&m_tracker, &Tracker::helpRequested, this, [] { openHelp(); });
    connect(&m_tracker, &Tracker::setupRequested, this,
            [this](int tab, int slot) { openSetup(tab, slot); });
    // Closed on the next pass: the exit may end inside this window's own
    // close event.
    connect(
        &m_tracker, &Tracker::exited, this,
        [this] {
            m_closing = true;
            close();
        },
        Qt::QueuedConnection);

    setWindowTitle(m_model.caption());
    showAll();
}

MainWindow::~MainWindow() = default;

QAction *MainWindow::addCommand(QMenu *menu, const QString &text, Command command)
{
    QAction *action = menu->addAction(text);
    connect(action, &QAction::triggered, this, [this, command] { m_tracker.execute(command); });
    return action;
}

void MainWindow::openSetup(int tab, int slot)
{
    SetupDialog *dialog = SetupDialog::OpenSetupDialog(m_tracker.setupContext(), tab, slot, this);
    connect(&m_tracker, &Tracker::exited, dialog, &QWidget::close, Qt::UniqueConnection);
}

void MainWindow::buildMenus()
{
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    addCommand(m_fileMenu, QStringLiteral("Refresh &IP"), Command::RefreshIP);
    addCommand(m_fileMenu, QStringLiteral("&ONline"), Command::Online);
    addCommand(m_fileMenu, QStringLiteral("O&FFline"), Command::Offline);
    addCommand(m_fileMenu, QStringLiteral("&e-mail"), Command::CheckMail);
    m_syncTimeAction = addCommand(m_fileMenu, QStringLiteral("Sync&Time"), Command::SyncTime);
    bind(Control::mnuSyncTime, nullptr);
    addCommand(m_fileMenu, QStringLiteral("&Abort"), Command::Abort);
    m_fileMenu->addSeparator();
    addCommand(m_fileMenu, QStringLiteral("&Read Configuration"), Command::ReadConfiguration);
    addCommand(m_fileMenu, QStringLiteral("&Save Configuration"), Command::SaveConfiguration);
    m_fileMenu->addSeparator();
    addCommand(m_fileMenu, QStringLiteral("E&xit"), Command::Exit);

    QMenu *setup = menuBar()->addMenu(QStringLiteral("&Setup"));
    addCommand(setup, QStringLiteral("&Options"), Command::SetupOptions);
    addCommand(setup, QStringLiteral("&Connections"), Command::SetupConnections);
    addCommand(setup, QStringLiteral("&MailBoxes"), Command::SetupMailBoxes);
    addCommand(setup, QStringLiteral("&Time"), Command::SetupTime);
    addCommand(setup, QStringLiteral("&DNS names"), Command::SetupDnsNames);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    // The entry's caption carries its key; F1 itself opens the help too.
    QAction *contents = addCommand(help, QStringLiteral("Contents"), Command::HelpContents);
    contents->setShortcut(QKeySequence(Qt::Key_F1));
    contents->setShortcutContext(Qt::ApplicationShortcut);
    addCommand(help, QStringLiteral("&About"), Command::About);
}

QWidget *MainWindow::buildCentralWidget()
{
    auto *central = new QWidget;
    auto *column = new QVBoxLayout(central);
    column->setSpacing(6);

    // How to begin, while no link or mailbox is active: a line of its own,
    // so that every text the window had stays as it was.
    auto *hint = new QLabel(QStringLiteral("no link or mailbox is active: <a href=\"setup\">Setup → Connection</a>"));
    hint->setObjectName(QStringLiteral("beginHint"));
    hint->setFrameShape(QFrame::StyledPanel);
    hint->setMargin(4);
    hint->setAutoFillBackground(true);
    QPalette hintPalette = hint->palette();
    hintPalette.setColor(QPalette::Window, QColor(0xff, 0xf6, 0xd5));
    hintPalette.setColor(QPalette::WindowText, Qt::black);
    hint->setPalette(hintPalette);
    hint->hide();
    connect(hint, &QLabel::linkActivated, this, [this] { m_tracker.execute(Command::SetupConnections); });
    connect(&m_tracker, &Tracker::activeSetChanged, hint, [hint](bool anyActive) { hint->setVisible(!anyActive); });
    column->addWidget(hint);
    m_startNotices = new QLabel;
    m_startNotices->setObjectName(QStringLiteral("startNotices"));
    m_startNotices->setFrameShape(QFrame::StyledPanel);
    m_startNotices->setMargin(4);
    m_startNotices->setWordWrap(true);
    m_startNotices->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_startNotices->setAutoFillBackground(true);
    m_startNotices->setPalette(hintPalette);
    m_startNotices->hide();
    column->addWidget(m_startNotices);

    // Address row.
    auto *addressRow = new QHBoxLayout;
    auto *refresh = new QPushButton;
    connect(refresh, &QPushButton::clicked, this, [this] { m_tracker.execute(Command::RefreshIP); });
    bind(Control::ButtonRefreshIP, refresh);
    auto *localHost = makeBox(QStringLiteral("LocalHost"), 130);
    connect(localHost, &QLineEdit::textEdited, this,
            [this](const QString &t) { m_model.setText(Control::LocalHost, t); });
    bind(Control::LocalHost, localHost);
    auto *lastUpdate = makeBox(QStringLiteral("LastUpdate"), 0, true);
    lastUpdate->setMinimumWidth(200);
    lastUpdate->setFocusPolicy(Qt::NoFocus);
    bind(Control::LastUpdate, lastUpdate);
    addressRow->addWidget(refresh);
    addressRow->addWidget(localHost);
    addressRow->addWidget(lastUpdate, 1);
    column->addLayout(addressRow);

    // Tray and link icons.
    auto *linkRow = new QHBoxLayout;
    auto *tray = new QPushButton;
    connect(tray, &QPushButton::clicked, this, [this] { m_tracker.execute(Command::Tray); });
    bind(Control::ButtonTray, tray);
    auto *autoTray = new QCheckBox;
    autoTray->setObjectName(QStringLiteral("AutoTray"));
    autoTray->setToolTip(QStringLiteral("Go to the tray when online"));
    connect(autoTray, &QCheckBox::toggled, this, [this](bool on) { m_model.setChecked(Control::AutoTray, on); });
    bind(Control::AutoTray, autoTray);
    linkRow->addWidget(tray);
    linkRow->addWidget(autoTray);
    linkRow->addStretch(1);
    for (int n = 1; n <= SlotCount; ++n) {
        QToolButton *box = makePictureBox(QStringLiteral("LinkBox%1").arg(n));
        connect(box, &QToolButton::clicked, this, [this, n] { m_tracker.linkIconClicked(n); });
        bind(linkBox(n), box);
        linkRow->addWidget(box);
    }
    column->addLayout(linkRow);

    // Mailboxes with their counts, and the mail countdown.
    auto *mailRow = new QHBoxLayout;
    auto *countdown = new QGridLayout;
    auto *line1 = new QLabel;
    bind(Control::POPcheckline1, line1);
    // "in           min" with the minutes field standing in its gap.
    auto *gap = new GapField;
    bind(Control::POPcheckline2, gap->label());
    QLineEdit *next = gap->field();
    next->setObjectName(QStringLiteral("NextPOPcheck"));
    next->setReadOnly(true);
    next->setFocusPolicy(Qt::NoFocus);
    bind(Control::NextPOPcheck, next);
    countdown->addWidget(line1, 0, 0);
    countdown->addWidget(gap, 1, 0);
    mailRow->addLayout(countdown);
    mailRow->addStretch(1);
    for (int n = 1; n <= SlotCount; ++n) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(2);
        QToolButton *box = makePictureBox(QStringLiteral("MailBox%1").arg(n));
        connect(box, &QToolButton::clicked, this, [this, n] { m_tracker.mailIconClicked(n); });
        bind(mailBox(n), box);
        auto *count = makeBox(QStringLiteral("MailBoxCount%1").arg(n), 40, true);
        count->setAlignment(Qt::AlignCenter);
        count->setFocusPolicy(Qt::NoFocus);
        bind(mailBoxCount(n), count);
        auto *countSlot = new QWidget; // keeps the row's height when a count is hidden
        countSlot->setFixedSize(40, count->sizeHint().height());
        count->setParent(countSlot);
        cell->addWidget(box, 0, Qt::AlignHCenter);
        cell->addWidget(countSlot, 0, Qt::AlignHCenter);
        mailRow->addLayout(cell);
    }
    column->addLayout(mailRow);
    column->addWidget(new DnsNameRow(m_tracker.dnsNames()));

    // The "Control" frame.
    auto *frame = new QGroupBox(QStringLiteral("Control"));
    auto *grid = new QGridLayout(frame);
    int row = 0;
    auto addTimedRow = [&](Control button, Command command, Control check, Control box, const QString &unit) {
        auto *b = new QPushButton;
        b->setMinimumWidth(80);
        connect(b, &QPushButton::clicked, this, [this, command] { m_tracker.execute(command); });
        bind(button, b);
        auto *c = new QCheckBox;
        connect(c, &QCheckBox::toggled, this, [this, check](bool on) { m_model.setChecked(check, on); });
        bind(check, c);
        auto *e = new QLineEdit;
        e->setFixedWidth(48);
        e->setAlignment(Qt::AlignRight);
        connect(e, &QLineEdit::textEdited, this, [this, box](const QString &t) { m_model.setText(box, t); });
        bind(box, e);
        grid->addWidget(b, row, 0);
        grid->addWidget(c, row, 1);
        grid->addWidget(e, row, 2);
        grid->addWidget(new QLabel(unit), row, 3);
        ++row;
    };
    addTimedRow(Control::ButtonOnline, Command::Online, Control::AutoONline, Control::LogonTimeout,
                QStringLiteral("sec"));
    addTimedRow(Control::ButtonOffline, Command::Offline, Control::AutoOFFline, Control::LogoffTimeout,
                QStringLiteral("sec"));
    addTimedRow(Control::ButtonCheckMail, Command::CheckMail, Control::MailCheckStartup,
                Control::MailCheckInterval, QStringLiteral("min"));
    // Leaving the interval box re-arms the mail countdown with what it holds.
    auto *interval = static_cast<QLineEdit *>(m_widgets.at(std::size_t(Control::MailCheckInterval)));
    connect(interval, &QLineEdit::editingFinished, this, [this] { m_tracker.mailCheckIntervalEdited(); });
    interval->setToolTip(mailIntervalHint());

    auto *time = new QPushButton;
    connect(time, &QPushButton::clicked, this, [this] { m_tracker.execute(Command::SyncTimeButton); });
    bind(Control::ButtonSynchronizeTime, time);
    auto *correction = makeBox(QStringLiteral("LastCorrection"), 0, true);
    correction->setFocusPolicy(Qt::NoFocus);
    bind(Control::LastCorrection, correction);
    // The row keeps its place while the clock controls are hidden.
    auto *timeSlot = new QWidget;
    auto *timeLayout = new QHBoxLayout(timeSlot);
    timeLayout->setContentsMargins(0, 0, 0, 0);
    timeLayout->addWidget(time);
    timeLayout->addWidget(correction, 1);
    QSizePolicy keep = timeSlot->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    time->setSizePolicy(keep);
    correction->setSizePolicy(keep);
    grid->addWidget(timeSlot, row, 0, 1, 4);
    ++row;

    auto *abort = new QPushButton;
    connect(abort, &QPushButton::clicked, this, [this] { m_tracker.execute(Command::Abort); });
    bind(Control::ButtonAbort, abort);
    auto *status = new QLineEdit;
    status->setObjectName(QStringLiteral("Kestrixstatus"));
    status->setReadOnly(true);
    status->setFocusPolicy(Qt::NoFocus);
    QFont statusFont = status->font();
    statusFont.setBold(true);
    statusFont.setItalic(true);
    statusFont.setPointSizeF(9.6);
    status->setFont(statusFont);
    QPalette statusPalette = status->palette();
    statusPalette.setColor(QPalette::Base, Qt::black);
    statusPalette.setColor(QPalette::Text, Qt::red);
    status->setPalette(statusPalette);
    bind(Control::Kestrixstatus, status);
    grid->addWidget(abort, row, 0);
    grid->addWidget(status, row, 1, 1, 3);
    ++row;
    column->addWidget(frame);

    auto *progress = new QProgressBar;
    progress->setTextVisible(false);
    QSizePolicy keepProgress = progress->sizePolicy();
    keepProgress.setRetainSizeWhenHidden(true);
    progress->setSizePolicy(keepProgress);
    bind(Control::ProgressBarUpload, progress);
    column->addWidget(progress);
    return central;
}

void MainWindow::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setSizeGripEnabled(false);
    auto addPanel = [&](Control panel, int stretch) {
        auto *label = new QLabel;
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        bar->addPermanentWidget(label, stretch);
        bind(panel, label);
        return label;
    };
    QLabel *panel1 = addPanel(Control::StatusPanel1, 0);
    QLabel *panel2 = addPanel(Control::StatusPanel2, 0);
    addPanel(Control::StatusPanel3, 1);

    // Panels 1 and 2 share one fixed width: at least FixedPanelWidth, and
    // wide enough for the longest state names they show in this font.
    int width = FixedPanelWidth;
    for (const char *name : {"Disconnected", "Connecting", "Authorization", "Transaction"}) {
        const int text = panel1->fontMetrics().horizontalAdvance(QString::fromLatin1(name));
        width = std::max(width, text + 2 * panel1->frameWidth() + 2 * panel1->fontMetrics().averageCharWidth());
    }
    panel1->setFixedWidth(width);
    panel2->setFixedWidth(width);
}

void MainWindow::bind(Control control, QWidget *widget)
{
    m_widgets.at(std::size_t(control)) = widget;
}

void MainWindow::showAll()
{
    for (int c = 0; c < int(Control::Count); ++c)
        showControl(Control(c));
}

void MainWindow::showControl(Control control)
{
    const ControlState &s = m_model.control(control);
    if (control == Control::mnuSyncTime) {
        m_syncTimeAction->setEnabled(s.enabled);
        return;
    }
    QWidget *w = m_widgets.at(std::size_t(control));
    if (!w)
        return;
    w->setVisible(s.visible);
    w->setEnabled(s.enabled);
    if (control == Control::LocalHost)
        w->setToolTip(s.toolTip);
    // Panel 3 cuts a long reason at its width: the tooltip has it whole.
    if (control == Control::StatusPanel3)
        w->setToolTip(s.text);
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        if (e->text() != s.text)
            e->setText(s.text);
        if (control == Control::LastUpdate || control == Control::LocalHost) {
            QPalette p = e->palette();
            p.setColor(QPalette::Base, fromColour(s.background));
            e->setPalette(p);
        }
    } else if (auto *c = qobject_cast<QCheckBox *>(w)) {
        c->setText(s.text);
        if (c->isChecked() != s.checked)
            c->setChecked(s.checked);
    } else if (auto *b = qobject_cast<QToolButton *>(w)) {
        b->setIcon(pictureIcon(s.picture));
    } else if (auto *b = qobject_cast<QPushButton *>(w)) {
        b->setText(s.text);
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
        l->setText(s.text);
    } else if (auto *p = qobject_cast<QProgressBar *>(w)) {
        p->setMaximum(s.maximum);
        p->setValue(s.value);
    }
}

void MainWindow::applyWindowState()
{
    m_applyingState = true;
    switch (m_model.windowState()) {
    case WindowState::Normal:
        showNormal();
        activateWindow();
        break;
    case WindowState::Minimized:
        showMinimized();
        break;
    case WindowState::Maximized:
        showMaximized();
        break;
    case WindowState::Hidden:
        hide();
        break;
    }
    m_applyingState = false;
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const WindowState now = isMinimized() ? WindowState::Minimized
        : isMaximized()                   ? WindowState::Maximized
                                          : WindowState::Normal;
    if (!m_applyingState && m_model.windowState() != WindowState::Hidden)
        m_model.setWindowState(now);
    m_tracker.windowStateChanged(now);
}

void MainWindow::watchPointer()
{
    // A move without a button goes only to a widget that tracks the
    // pointer, and rises to its parent only when that widget lets it go.
    // The window, its central widget and the plain widgets that merely
    // arrange controls let moves rise to mouseMoveEvent(); the status bar
    // and its panels hand theirs to eventFilter(). The controls keep theirs.
    setMouseTracking(true);
    centralWidget()->setMouseTracking(true);
    for (QWidget *w : centralWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w->metaObject() == &QWidget::staticMetaObject)
            w->setMouseTracking(true);
    }
    statusBar()->setMouseTracking(true);
    statusBar()->installEventFilter(this);
    for (Control panel : {Control::StatusPanel1, Control::StatusPanel2, Control::StatusPanel3})
        m_widgets.at(std::size_t(panel))->setMouseTracking(true);
    // The link and mailbox icons show their own tooltips.
    for (int n = 1; n <= SlotCount; ++n) {
        for (Control c : {linkBox(n), mailBox(n)})
            m_widgets.at(std::size_t(c))->setMouseTracking(true);
    }
}

void MainWindow::watchGestures()
{
    m_dragPicture = new DragPicture(this);
    // The whole window takes the icons' drags, so that their picture
    // follows the pointer everywhere over it; only the targets act.
    setAcceptDrops(true);
    auto target = [this](Control c, const DropSpot &spot) {
        QWidget *w = m_widgets.at(std::size_t(c));
        w->setAcceptDrops(true);
        w->installEventFilter(this);
        m_dropSpots.insert(w, spot);
    };
    target(Control::ButtonOnline, {DropTarget::ButtonOnline, 0});
    target(Control::ButtonOffline, {DropTarget::ButtonOffline, 0});
    target(Control::ButtonCheckMail, {DropTarget::ButtonCheckMail, 0});
    for (int n = 1; n <= SlotCount; ++n) {
        target(linkBox(n), {DropTarget::LinkBox, n});
        target(mailBox(n), {DropTarget::MailBox, n});
        m_dragSources.insert(m_widgets.at(std::size_t(linkBox(n))), {IconKind::LinkBox, n});
        m_dragSources.insert(m_widgets.at(std::size_t(mailBox(n))), {IconKind::MailBox, n});
    }
}

std::optional<IconDrag> MainWindow::iconDrag(const QMimeData *data)
{
    if (!data || !data->hasFormat(IconMimeType))
        return std::nullopt;
    // "LinkBox 3" or "MailBox 2": the source is known by its control name.
    const QList<QByteArray> parts = data->data(IconMimeType).split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    bool ok = false;
    const int slot = parts[1].toInt(&ok);
    if (!ok || !SlotTable<LinkProfile>::isSlot(slot))
        return std::nullopt;
    if (parts[0] == "LinkBox")
        return IconDrag{IconKind::LinkBox, slot};
    if (parts[0] == "MailBox")
        return IconDrag{IconKind::MailBox, slot};
    return std::nullopt;
}

bool MainWindow::iconSourceEvent(QWidget *icon, const IconDrag &source, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            m_pressedIcon = icon;
            m_pressPosition = e->position().toPoint();
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        m_pressedIcon = nullptr;
        return false;
    case QEvent::MouseMove: {
        const auto *e = static_cast<QMouseEvent *>(event);
        const QPoint position = e->position().toPoint();
        if (m_pressedIcon == icon && (e->buttons() & Qt::LeftButton)) {
            // A press and move drags the icon; a press without one stays a
            // click.
            if ((position - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
                m_pressedIcon = nullptr;
                startIconDrag(icon, source);
            }
            return true;
        }
        if (source.kind == IconKind::LinkBox)
            m_tracker.pointerOverLinkBox(source.slot, icon->mapTo(this, position));
        else
            m_tracker.pointerOverMailBox(source.slot, icon->mapTo(this, position));
        return false;
    }
    default:
        return false;
    }
}

void MainWindow::startIconDrag(QWidget *icon, const IconDrag &source)
{
    // The press turns into a drag: the button comes up without a click.
    if (auto *button = qobject_cast<QAbstractButton *>(icon))
        button->setDown(false);
    auto drag = std::make_unique<QDrag>(icon);
    auto mime = std::make_unique<QMimeData>();
    const QByteArray name = source.kind == IconKind::LinkBox ? "LinkBox" : "MailBox";
    mime->setData(IconMimeType, name + ' ' + QByteArray::number(source.slot));
    drag->setMimeData(mime.release());
    // The drag's own pixmap cannot change once it runs: an empty one, and
    // the drag picture beside the pointer shows instead.
    QPixmap blank(1, 1);
    blank.fill(Qt::transparent);
    drag->setPixmap(blank);
    m_dragPicture->start(m_tracker.iconDragStarted(source));
    m_runDrag(*drag);
    m_dragPicture->stop();
    m_dragOver.reset();
}

void MainWindow::showDragImage(const DragImage &image)
{
    if (image)
        m_dragPicture->setPicture(*image);
}

bool MainWindow::dropTargetEvent(const DropSpot &spot, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *e = static_cast<QDragMoveEvent *>(event);
        const std::optional<IconDrag> drag = iconDrag(e->mimeData());
        if (!drag) {
            e->ignore();
            return true;
        }
        e->setDropAction(Qt::MoveAction);
        e->accept();
        const bool enter = event->type() == QEvent::DragEnter;
        if (enter)
            m_dragOver = drag;
        showDragImage(m_tracker.iconDragMoved(*drag, spot, enter ? DragMotion::Enter : DragMotion::Over));
        return true;
    }
    case QEvent::DragLeave:
        if (m_dragOver)
            showDragImage(m_tracker.iconDragMoved(*m_dragOver, spot, DragMotion::Leave));
        m_dragOver.reset();
        return true;
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        const std::optional<IconDrag> drag = iconDrag(e->mimeData());
        if (!drag) {
            e->ignore();
            return true;
        }
        e->setDropAction(Qt::MoveAction);
        e->accept();
        m_dragOver.reset();
        m_tracker.iconDropped(*drag, spot);
        return true;
    }
    default:
        return false;
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (iconDrag(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (iconDrag(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // Dropped on the bare window: nothing happens.
    if (iconDrag(event->mimeData()))
        event->accept();
}

bool MainWindow::isBareSurface(QPoint position) const
{
    const QWidget *under = childAt(position);
    return !under || under == centralWidget() || under->metaObject() == &QWidget::staticMetaObject;
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (isBareSurface(event->position().toPoint()))
        m_tracker.pointerOverWindow();
    QMainWindow::mouseMoveEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == statusBar() && event->type() == QEvent::MouseMove) {
        const QPoint position = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QWidget *panel3 = m_widgets.at(std::size_t(Control::StatusPanel3));
        m_tracker.pointerOverStatusBar(position, statusBar()->mapTo(this, QPoint(0, 0)),
                                       panel3->mapTo(statusBar(), QPoint(0, 0)).x());
        return true; // the window beneath is not crossed
    }
    if (const auto spot = m_dropSpots.constFind(watched); spot != m_dropSpots.constEnd()) {
        if (dropTargetEvent(*spot, event))
            return true;
    }
    if (const auto source = m_dragSources.constFind(watched); source != m_dragSources.constEnd()) {
        if (iconSourceEvent(qobject_cast<QWidget *>(watched), *source, event))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    // The tracker decides; on acceptance it runs the exit sequence and the
    // window closes when that has ended.
    event->ignore();
    m_tracker.requestClose();
}

void MainWindow::showStartNotices(const QStringList &lines)
{
    m_startNotices->setText(lines.join(QLatin1Char('\n')));
    m_startNotices->setVisible(!lines.isEmpty());
}
