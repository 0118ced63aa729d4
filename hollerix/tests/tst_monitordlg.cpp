#include "LoopbackSockets.h"
#include "WindowFakes.h"

#include "engine/ByteSource.h"
#include "engine/FallbackSoundPlayer.h"
#include "engine/ListArchive.h"
#include "ui/CAboutDlg.h"
#include "ui/CItemDlg.h"
#include "ui/CommandLine.h"
#include "ui/CProgressDlg.h"
#include "ui/HelpViewer.h"
#include "ui/SpinEdit.h"

#include "common/tests/WaveBytes.h"

#include <QAction>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QtTest>

#include <poll.h>

namespace {

template<typename T = QWidget>
T *child(QWidget &window, const char *name)
{
    return window.findChild<T *>(QLatin1String(name));
}

QPushButton *button(QWidget &window, const char *name)
{
    return child<QPushButton>(window, name);
}

QTreeView *view(QWidget &window)
{
    return child<QTreeView>(window, "listView");
}

// What the view shows in a cell, read through its model.
QString cell(QWidget &window, int row, int c)
{
    const QAbstractItemModel *model = view(window)->model();
    return model->data(model->index(row, c)).toString();
}

int rowCount(QWidget &window)
{
    return view(window)->model()->rowCount();
}

QStringList column(QWidget &window, int c)
{
    QStringList texts;
    for (int i = 0; i < rowCount(window); ++i)
        texts << cell(window, i, c);
    return texts;
}

// As a click on the row would, without the click.
void selectRow(QWidget &window, int row)
{
    QTreeView *v = view(window);
    v->selectionModel()->select(v->model()->index(row, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Runs fn on the modal dialog that the next step opens, once it is up.
template<typename Dialog, typename Fn>
void onModal(Fn fn, bool *seen = nullptr)
{
    QTimer::singleShot(0, [fn, seen] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (seen)
            *seen = dialog != nullptr;
        if (dialog)
            fn(dialog);
        else if (QWidget *other = QApplication::activeModalWidget())
            other->close();
    });
}

void showActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// A check box takes clicks on its box and label only, not on the rest of
// its cell.
void clickBox(QAbstractButton *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

// As the platform delivers a double click: a click, then the second press
// as a double click.
void doubleClick(QWidget *widget, const QPoint &where)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, where);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, where);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Closes the window by one of its routes: the Close button, Escape, the
// window's close box, or Enter outside a push button.
void closeBy(CMonitorDlg &w, const QString &route)
{
    if (route == QLatin1String("Close")) {
        button(w, "close")->click();
    } else if (route == QLatin1String("Escape")) {
        QTest::keyClick(&w, Qt::Key_Escape);
    } else if (route == QLatin1String("close box")) {
        w.close();
    } else if (route == QLatin1String("Enter in the period box")) {
        auto *box = child<SpinEdit>(w, "period");
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_Return);
    } else if (route == QLatin1String("Enter on a check box")) {
        auto *box = child<QCheckBox>(w, "startAutomatically");
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_Return);
    } else {
        QFAIL(qPrintable(QStringLiteral("no route ") + route));
    }
}

const QStringList closeRoutes = {QStringLiteral("Close"), QStringLiteral("Escape"), QStringLiteral("close box"),
                                 QStringLiteral("Enter in the period box"), QStringLiteral("Enter on a check box")};

const QString periodIntegerMessage = QStringLiteral("message exclamation: Please enter an integer.");
const QString periodRangeMessage =
    QStringLiteral("message exclamation: Please enter an integer between 1 and 100000.");

} // namespace

class TestMonitorDlg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLineList_data();
    void commandLineList();
    void commandLinePath_data();
    void commandLinePath();
    void loadListNeverStartsMonitoring();
    void quotedCommandLineFails();
    void corruptListAbandonsLoad();
    void opening();
    void enabledStates_data();
    void enabledStates();
    void logModeButtons();
    void addThenEscape();
    void addThenClose();
    void editAndDeleteWithoutSelection();
    void rowsAreReadFromTheListAndTheCycle();
    void editAndDeleteSelected();
    void doubleClickEditsOnlyWhenEditMay();
    void periodValidation_data();
    void periodValidation();
    void periodSpin();
    void failedExchangeCopiesNothing();
    void rebuiltViewShowsThisRunsResults();
    void addedSettingsControls();
    void probesInFlightBox_data();
    void probesInFlightBox();
    void portColumnShowsProbedPort_data();
    void portColumnShowsProbedPort();
    void alertSettingsReachTheAlerts();
    void logFileButtons();
    void saveAndLoadList();
    void eightBitTextSurvivesLoadEditAndSave();
    void stopDuringSlowCycle();
    void stopDuringRealSlowConnect();
    void cancelHidesProgressWhileCycleGoesOn();
    void progressHidesNoCommand_data();
    void progressHidesNoCommand();
    void helpAboutAndContextMenu();
    void soundAlertsAfterBrokenWave();
    void closing_data();
    void closing();
    void enterClosesWithoutStopping();
    void closePrompt_data();
    void closePrompt();
    void unchangedListClosesWithoutAsking_data();
    void unchangedListClosesWithoutAsking();
    void typedTextCountsOnClose_data();
    void typedTextCountsOnClose();
    void saveNotDoneKeepsWindowOpen_data();
    void saveNotDoneKeepsWindowOpen();
    void loadListAsksFirst_data();
    void loadListAsksFirst();
    void failedSaveAtCloseKeepsWindow_data();
    void failedSaveAtCloseKeepsWindow();
    void enterOnSelectedRowEdits();
    void terminateAsksNothing();
    void terminateWhileAsking();

private:
    QTemporaryDir m_dir;
};

void TestMonitorDlg::commandLineList_data()
{
    QTest::addColumn<bool>("startAutomatically");
    QTest::newRow("start automatically") << true;
    QTest::newRow("no automatic start") << false;
}

// The program's own services and real sockets.
void TestMonitorDlg::commandLineList()
{
    QFETCH(bool, startAutomatically);
    const LoopbackPort server = LoopbackPort::open(true);
    CItemList list;
    list.m_bStartAutomatically = startAutomatically;
    list.append(makeTarget(CItem::kindConnect, "127.0.0.1", server.port, 0));
    list.append(makeTarget(CItem::kindIcmp, "127.0.0.1", 80, 1));
    const QString path = writeListFile(m_dir, QStringLiteral("%1.hxl").arg(QTest::currentDataTag()), list);

    CMonitorDlg window;
    window.loadFromCommandLine(path);
    QCOMPARE(rowCount(window), 2);
    // The view shows the stored flags until a cycle writes its results.
    QCOMPARE(cell(window, 0, 0), QStringLiteral("127.0.0.1"));
    QCOMPARE(cell(window, 0, 1), QString::number(server.port));
    QCOMPARE(cell(window, 1, 1), QStringLiteral("ICMP"));
    QCOMPARE(cell(window, 1, 2), QStringLiteral("Yes"));
    QCOMPARE(window.monitor().isMonitoring(), startAutomatically);
    QCOMPARE(button(window, "start")->isEnabled(), !startAutomatically);
    QCOMPARE(button(window, "stop")->isEnabled(), startAutomatically);
    if (startAutomatically) {
        // The first cycle starts at once and writes its result into row 0.
        QTRY_COMPARE_WITH_TIMEOUT(cell(window, 0, 2), QStringLiteral("Yes"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!window.monitor().isCycleRunning(), 15000);
        QVERIFY(window.monitor().timerId() != 0);
    }
}

void TestMonitorDlg::commandLinePath_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("hasPath");
    QTest::addColumn<QString>("path");
    QTest::newRow("no arguments") << QStringList{"hollerix"} << false << QString();
    QTest::newRow("one path") << QStringList{"hollerix", "/tmp/a.hxl"} << true << QStringLiteral("/tmp/a.hxl");
    QTest::newRow("blanks join, not split") << QStringList{"hollerix", "/tmp/my", "list.hxl"} << true
                                            << QStringLiteral("/tmp/my list.hxl");
    QTest::newRow("quotes stay") << QStringList{"hollerix", "\"/tmp/a.hxl\""} << true
                                 << QStringLiteral("\"/tmp/a.hxl\"");
    QTest::newRow("empty argument") << QStringList{"hollerix", ""} << true << QString();
}

void TestMonitorDlg::commandLinePath()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, hasPath);
    QFETCH(QString, path);
    const auto result = CommandLine::listPath(arguments);
    QCOMPARE(result.has_value(), hasPath);
    if (hasPath)
        QCOMPARE(*result, path);
}

void TestMonitorDlg::loadListNeverStartsMonitoring()
{
    CItemList list;
    list.m_bStartAutomatically = 1;
    list.m_nPeriod = 7;
    list.append(makeTarget(CItem::kindConnect, "a"));
    const QString path = writeListFile(m_dir, QStringLiteral("auto.hxl"), list);

    WindowFixture byButton;
    byButton.files.answers << path;
    button(byButton.w(), "loadList")->click();
    QCOMPARE(byButton.files.asked, QStringList{"openList"});
    QCOMPARE(byButton.list().count(), 1);
    QVERIFY(child<QCheckBox>(byButton.w(), "startAutomatically")->isChecked());
    QCOMPARE(child<SpinEdit>(byButton.w(), "period")->text(), QStringLiteral("7"));
    QVERIFY(!byButton.w().monitor().isMonitoring());
    QVERIFY(!byButton.timer.isPending());
    QVERIFY(button(byButton.w(), "start")->isEnabled());

    WindowFixture byCommandLine;
    byCommandLine.w().loadFromCommandLine(path);
    QVERIFY(byCommandLine.w().monitor().isMonitoring());
    QCOMPARE(byCommandLine.timer.intervals, QList<quint64>{1});
    QVERIFY(!button(byCommandLine.w(), "start")->isEnabled());
    QVERIFY(button(byCommandLine.w(), "stop")->isEnabled());

    // A cancelled dialog loads nothing.
    WindowFixture cancelled;
    button(cancelled.w(), "loadList")->click();
    QCOMPARE(cancelled.list().count(), 0);
    QCOMPARE(cancelled.events, QStringList());
}

void TestMonitorDlg::quotedCommandLineFails()
{
    CItemList list;
    list.m_bStartAutomatically = 1;
    list.append(makeTarget(CItem::kindConnect, "a"));
    const QString path = writeListFile(m_dir, QStringLiteral("quoted.hxl"), list);
    const QString quoted = *CommandLine::listPath({"hollerix", QLatin1Char('"') + path + QLatin1Char('"')});

    WindowFixture f;
    child<SpinEdit>(f.w(), "period")->setText(QStringLiteral("33"));
    f.w().loadFromCommandLine(quoted);
    QCOMPARE(f.messageEvents(),
             QStringList({"beep exclamation",
                          QStringLiteral("message exclamation: Loading %1 failed (returned a 0x2).").arg(quoted)}));
    QCOMPARE(f.list().count(), 0);
    QVERIFY(!f.w().monitor().isMonitoring());
    // The unchanged list's settings are shown again.
    QCOMPARE(child<SpinEdit>(f.w(), "period")->text(), QStringLiteral("15"));
}

void TestMonitorDlg::corruptListAbandonsLoad()
{
    // A file whose first class is "CItem".
    const QByteArray bytes = QByteArray::fromHex("ffff00000500") + "CItem" + QByteArray(20, '\0');
    const QString path = m_dir.filePath(QStringLiteral("corrupt.hxl"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    WindowFixture f;
    f.list().append(makeTarget(CItem::kindIcmp, "kept"));
    f.list().m_bStartAutomatically = 1;
    f.w().FillListView();
    f.w().loadFromCommandLine(path);
    QCOMPARE(f.messageEvents(),
             QStringList({"beep stop", "message stop: Error: Load failure.  File may be corrupted."}));
    QCOMPARE(column(f.w(), 0), QStringList{"kept"});
    // The load is abandoned as a whole: no automatic start either.
    QVERIFY(!f.w().monitor().isMonitoring());
}

void TestMonitorDlg::opening()
{
    WindowFixture f;
    CMonitorDlg &w = f.w();
    QCOMPARE(w.windowTitle(), QStringLiteral("Hollerix"));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!w.windowIcon().isNull());
    QVERIFY(!w.windowIcon().pixmap(16, 16).isNull());
    QVERIFY(!w.windowIcon().pixmap(32, 32).isNull());

    QTreeView *v = view(w);
    QCOMPARE(v->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(v->model()->columnCount(), 5);
    QCOMPARE(v->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("IP Address"));
    QCOMPARE(v->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Port"));
    QCOMPARE(v->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("OK"));
    QCOMPARE(v->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("RTT (ms)"));
    QCOMPARE(v->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Details"));
    QVERIFY(v->columnWidth(0) >= 245);
    QVERIFY(v->columnWidth(1) >= 40);
    QVERIFY(v->columnWidth(2) >= 40);
    QVERIFY(v->columnWidth(3) >= v->fontMetrics().horizontalAdvance(QStringLiteral("10000.000")));

    // The settings of a new list.
    QVERIFY(!child<QCheckBox>(w, "startAutomatically")->isChecked());
    QCOMPARE(child<SpinEdit>(w, "period")->text(), QStringLiteral("15"));
    QVERIFY(child<QCheckBox>(w, "popupAlert")->isChecked());
    QVERIFY(child<QLineEdit>(w, "soundPath")->isReadOnly());
    QVERIFY(child<QLineEdit>(w, "logPath")->isReadOnly());
    QVERIFY(child<QRadioButton>(w, "logNever")->isChecked());
    QCOMPARE(child<QSpinBox>(w, "alertAfter")->value(), 1);
    QVERIFY(!child<QCheckBox>(w, "notifyRecovery")->isChecked());
    QCOMPARE(child<QSpinBox>(w, "probesInFlight")->value(), 1);
    QVERIFY(!child<QCheckBox>(w, "logRtt")->isChecked());

    // The buttons down the right edge, in their order, with their accelerators.
    const QStringList expected = {"&Edit", "&Add",  "&Delete", "&Ping Now", "&Save List", "&Load List",
                                  "S&tart", "St&op", "&Help",  "&About",    "&Close"};
    QStringList texts;
    for (const char *name : {"edit", "add", "delete", "pingNow", "saveList", "loadList", "start", "stop", "help",
                             "about", "close"})
        texts << button(w, name)->text();
    QCOMPARE(texts, expected);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QList<int> tops;
    for (const char *name : {"edit", "add", "delete", "pingNow", "saveList", "loadList", "start", "stop", "help",
                             "about", "close"})
        tops << button(w, name)->geometry().top();
    QVERIFY(std::is_sorted(tops.begin(), tops.end()));
    QVERIFY(button(w, "edit")->geometry().left() > v->geometry().right());
    // No push button is the default: Enter outside a button is the window's OK.
    for (QPushButton *b : w.findChildren<QPushButton *>())
        QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
}

void TestMonitorDlg::enabledStates_data()
{
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<int>("mode");
    QTest::newRow("idle, Never") << false << int(CItemList::logNever);
    QTest::newRow("idle, On failure") << false << int(CItemList::logOnFailure);
    QTest::newRow("monitoring, Always") << true << int(CItemList::logAlways);
    QTest::newRow("monitoring, Never") << true << int(CItemList::logNever);
}

void TestMonitorDlg::enabledStates()
{
    QFETCH(bool, monitoring);
    QFETCH(int, mode);
    WindowFixture f;
    f.list().m_nLogMode = mode;
    const QString path = writeListFile(m_dir, QStringLiteral("states.hxl"), f.list());
    f.w().LoadList(path);
    if (monitoring)
        button(f.w(), "start")->click();
    const bool idle = !monitoring;
    for (const char *name : {"add", "edit", "delete", "loadList", "start", "popupAlert", "soundBrowse", "soundClear",
                             "command", "alertAfter", "notifyRecovery", "clearAfter"})
        QVERIFY2(child(f.w(), name)->isEnabled() == idle, name);
    QCOMPARE(button(f.w(), "stop")->isEnabled(), monitoring);
    const bool logFile = idle && mode != CItemList::logNever;
    for (const char *name : {"logPath", "logBrowse", "logClear"})
        QVERIFY2(child(f.w(), name)->isEnabled() == logFile, name);
    for (const char *name : {"listView", "pingNow", "saveList", "period", "startAutomatically", "logNever",
                             "logOnFailure", "logAlways", "help", "about", "close", "soundPath", "logRtt",
                             "probesInFlight"})
        QVERIFY2(child(f.w(), name)->isEnabled(), name);
}

void TestMonitorDlg::logModeButtons()
{
    WindowFixture f;
    CMonitorDlg &w = f.w();
    child<QRadioButton>(w, "logAlways")->click();
    QCOMPARE(f.list().m_nLogMode, qint32(CItemList::logAlways));
    QVERIFY(child(w, "logPath")->isEnabled());
    child<QRadioButton>(w, "logNever")->click();
    QCOMPARE(f.list().m_nLogMode, qint32(CItemList::logNever));
    for (const char *name : {"logPath", "logBrowse", "logClear"})
        QVERIFY2(!child(w, name)->isEnabled(), name);
    // Another mode while monitoring keeps them disabled, and is in force.
    button(w, "start")->click();
    child<QRadioButton>(w, "logOnFailure")->click();
    QCOMPARE(f.list().m_nLogMode, qint32(CItemList::logOnFailure));
    for (const char *name : {"logPath", "logBrowse", "logClear"})
        QVERIFY2(!child(w, name)->isEnabled(), name);
    button(w, "stop")->click();
    QVERIFY(child(w, "logPath")->isEnabled());
}

void TestMonitorDlg::addThenEscape()
{
    WindowFixture f;
    bool seen = false;
    onModal<CItemDlg>([](CItemDlg *editor) { QTest::keyClick(editor, Qt::Key_Escape); }, &seen);
    button(f.w(), "add")->click();
    QVERIFY(seen);
    QCOMPARE(f.list().count(), 1);
    QCOMPARE(f.list().at(0), makeTarget(CItem::kindConnect, "", 80, 0));
    QCOMPARE(column(f.w(), 0), QStringList{""});
    QCOMPARE(column(f.w(), 1), QStringList{"80"});
    // Not probed yet: no result, rather than "No".
    QCOMPARE(column(f.w(), 2), QStringList{""});
}

void TestMonitorDlg::addThenClose()
{
    WindowFixture f;
    f.list().append(makeTarget(CItem::kindIcmp, "first"));
    onModal<CItemDlg>([](CItemDlg *editor) {
        QTest::keyClicks(editor->findChild<QLineEdit *>(QStringLiteral("address")), QStringLiteral("example.org"));
        editor->findChild<QRadioButton *>(QStringLiteral("icmp"))->click();
        editor->findChild<QPushButton *>(QStringLiteral("close"))->click();
    });
    button(f.w(), "add")->click();
    QCOMPARE(f.list().count(), 2);
    QCOMPARE(f.list().at(1), makeTarget(CItem::kindIcmp, "example.org", 80, 0));
    QCOMPARE(column(f.w(), 0), QStringList({"first", "example.org"}));
    QCOMPARE(column(f.w(), 1), QStringList({"ICMP", "ICMP"}));
}

void TestMonitorDlg::editAndDeleteWithoutSelection()
{
    WindowFixture f;
    f.list().append(makeTarget(CItem::kindConnect, "a", 21, 0));
    f.list().append(makeTarget(CItem::kindConnect, "b", 25, 1));
    f.w().FillListView();
    // As a cycle would leave them.
    f.w().setRowResult(0, true);
    f.w().setRowResult(1, false);
    QVERIFY(!view(f.w())->selectionModel()->hasSelection());

    bool seen = true;
    onModal<CItemDlg>([](CItemDlg *editor) { editor->reject(); }, &seen);
    button(f.w(), "edit")->click();
    QCoreApplication::processEvents();
    QVERIFY(!seen);
    // Only the view is rebuilt. No cycle has probed these targets: a stored
    // "Yes" shows, and a stored 0 leaves the cell empty.
    QCOMPARE(column(f.w(), 2), QStringList({"", "Yes"}));

    f.w().setRowResult(0, true);
    button(f.w(), "delete")->click();
    QCOMPARE(f.list().count(), 2);
    QCOMPARE(column(f.w(), 0), QStringList({"a", "b"}));
    QCOMPARE(column(f.w(), 2), QStringList({"", "Yes"}));
}

void TestMonitorDlg::rowsAreReadFromTheListAndTheCycle()
{
    WindowFixture f;
    f.list().append(makeTarget(CItem::kindConnect, "a", 21, 0));
    f.list().append(makeTarget(CItem::kindIcmp, "b", 25, 1));
    QSignalSpy reset(view(f.w())->model(), &QAbstractItemModel::modelReset);
    f.w().FillListView();
    QCOMPARE(reset.count(), 1);
    QVERIFY(view(f.w())->uniformRowHeights());
    for (int row = 0; row < 2; ++row) {
        for (int c = 0; c < 4; ++c) {
            const QModelIndex index = view(f.w())->model()->index(row, c);
            QCOMPARE(Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()), Qt::Alignment(Qt::AlignCenter));
        }
    }

    // A cycle's result changes its row's OK and RTT cells and no other.
    QSignalSpy changed(view(f.w())->model(), &QAbstractItemModel::dataChanged);
    f.w().setRowOutcome(1, ProbeOutcome::success(std::chrono::microseconds(2345)));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), view(f.w())->model()->index(1, 2));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), view(f.w())->model()->index(1, 3));
    QCOMPARE(column(f.w(), 2), QStringList({"", "Yes"}));
    QCOMPARE(column(f.w(), 3), QStringList({"", "2.345"}));
    // The result alone leaves the time as it was shown.
    f.w().setRowResult(1, false);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toModelIndex(), view(f.w())->model()->index(1, 2));
    QCOMPARE(changed.at(1).at(1).toModelIndex(), view(f.w())->model()->index(1, 2));
    QCOMPARE(column(f.w(), 2), QStringList({"", "No"}));
    QCOMPARE(column(f.w(), 3), QStringList({"", "2.345"}));
    f.w().setRowOutcome(0, ProbeOutcome::failure());
    QCOMPARE(column(f.w(), 2), QStringList({"No", "No"}));
    QCOMPARE(column(f.w(), 3), QStringList({"", "2.345"}));

    // The targets as they are now, edited behind the view's back.
    f.list().at(0).m_strAddress = "c:8080";
    f.w().FillListView();
    QCOMPARE(reset.count(), 2);
    QCOMPARE(column(f.w(), 0), QStringList({"c:8080", "b"}));
    QCOMPARE(column(f.w(), 1), QStringList({"8080", "ICMP"}));
    QCOMPARE(column(f.w(), 2), QStringList({"", "Yes"}));
    QCOMPARE(column(f.w(), 3), QStringList({"", ""}));
}

void TestMonitorDlg::editAndDeleteSelected()
{
    WindowFixture f;
    for (const char *address : {"a", "b", "c"})
        f.list().append(makeTarget(CItem::kindConnect, address));
    f.w().FillListView();
    selectRow(f.w(), 1);
    onModal<CItemDlg>([](CItemDlg *editor) {
        auto *port = editor->findChild<SpinEdit *>(QStringLiteral("port"));
        port->setText(QStringLiteral("8080"));
        QTest::keyClick(editor, Qt::Key_Return);
    });
    button(f.w(), "edit")->click();
    QCOMPARE(f.list().at(1).m_nPort, 8080);
    QCOMPARE(column(f.w(), 1), QStringList({"80", "8080", "80"}));

    selectRow(f.w(), 0);
    button(f.w(), "delete")->click();
    QCOMPARE(column(f.w(), 0), QStringList({"b", "c"}));
    QCOMPARE(f.list().count(), 2);
    QCOMPARE(f.list().at(0).m_strAddress, QByteArray("b"));
}

void TestMonitorDlg::doubleClickEditsOnlyWhenEditMay()
{
    WindowFixture f;
    f.list().append(makeTarget(CItem::kindConnect, "a"));
    f.w().FillListView();
    f.w().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
    QTreeView *v = view(f.w());
    const QPoint where = v->visualRect(v->model()->index(0, 0)).center();

    bool seen = false;
    onModal<CItemDlg>([](CItemDlg *editor) { editor->reject(); }, &seen);
    doubleClick(v->viewport(), where);
    QVERIFY(seen);

    // While a cycle runs the list stays as it is.
    f.probe->gatedAddress = "a";
    button(f.w(), "pingNow")->click();
    QVERIFY(f.probe->waitUntilGated());
    selectRow(f.w(), 0);
    seen = true;
    onModal<CItemDlg>([](CItemDlg *editor) { editor->reject(); }, &seen);
    doubleClick(v->viewport(), where);
    QCoreApplication::processEvents();
    QVERIFY(!seen);
    f.probe->release();
    QTRY_VERIFY(!f.w().monitor().isRunning());
}

void TestMonitorDlg::periodValidation_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<qint32>("period");
    QTest::newRow("0") << QStringLiteral("0") << periodRangeMessage << 15;
    QTest::newRow("100001") << QStringLiteral("100001") << periodRangeMessage << 15;
    QTest::newRow("negative") << QStringLiteral("-3") << periodRangeMessage << 15;
    QTest::newRow("text") << QStringLiteral("ten") << periodIntegerMessage << 15;
    QTest::newRow("empty") << QString() << periodIntegerMessage << 15;
    QTest::newRow("trailing text") << QStringLiteral("12a") << periodIntegerMessage << 15;
    QTest::newRow("beyond 32 bits") << QStringLiteral("4294967297") << periodIntegerMessage << 15;
    QTest::newRow("1") << QStringLiteral("1") << QString() << 1;
    QTest::newRow("100000") << QStringLiteral("100000") << QString() << 100000;
    QTest::newRow("blanks around") << QStringLiteral("  42\t") << QString() << 42;
}

void TestMonitorDlg::periodValidation()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(qint32, period);
    WindowFixture f;
    showActive(f.w());
    auto *box = child<SpinEdit>(f.w(), "period");
    box->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), box);
    box->setText(typed);
    // The box loses the focus to the next control.
    child(f.w(), "startAutomatically")->setFocus(Qt::TabFocusReason);
    QCOMPARE(f.list().m_nPeriod, period);
    if (message.isEmpty()) {
        QCOMPARE(f.messageEvents(), QStringList());
        QCOMPARE(QApplication::focusWidget(), child(f.w(), "startAutomatically"));
    } else {
        QCOMPARE(f.messageEvents(), QStringList({"beep exclamation", message}));
        QCOMPARE(QApplication::focusWidget(), box);
        QCOMPARE(box->text(), typed);
    }
}

void TestMonitorDlg::periodSpin()
{
    WindowFixture f;
    showActive(f.w());
    auto *box = child<SpinEdit>(f.w(), "period");
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->text(), QStringLiteral("16"));
    QCOMPARE(f.list().m_nPeriod, 16);
    box->setText(QStringLiteral("1"));
    QTest::keyClick(box, Qt::Key_Down);
    // No range on the arrows: 0 is refused by the exchange.
    QCOMPARE(box->text(), QStringLiteral("0"));
    QCOMPARE(f.messageEvents(), QStringList({"beep exclamation", periodRangeMessage}));
    QCOMPARE(f.list().m_nPeriod, 16);
}

void TestMonitorDlg::failedExchangeCopiesNothing()
{
    WindowFixture f;
    showActive(f.w());
    f.list().m_nLogMode = CItemList::logAlways;
    f.w().LoadList(writeListFile(m_dir, QStringLiteral("always.hxl"), f.list()));
    auto *box = child<SpinEdit>(f.w(), "period");
    box->setText(QStringLiteral("0"));
    child<QCheckBox>(f.w(), "popupAlert")->click();
    child<QCheckBox>(f.w(), "startAutomatically")->click();
    child<QRadioButton>(f.w(), "logNever")->click();
    QCOMPARE(f.messageEvents().size(), 6);
    // The list keeps its settings, and the controls show them.
    QCOMPARE(f.list().m_bPopupAlert, 1);
    QCOMPARE(f.list().m_bStartAutomatically, 0);
    QCOMPARE(f.list().m_nLogMode, qint32(CItemList::logAlways));
    QVERIFY(child<QCheckBox>(f.w(), "popupAlert")->isChecked());
    QVERIFY(!child<QCheckBox>(f.w(), "startAutomatically")->isChecked());
    QVERIFY(child<QRadioButton>(f.w(), "logAlways")->isChecked());
    QVERIFY(child(f.w(), "logPath")->isEnabled());
    QCOMPARE(QApplication::focusWidget(), box);
}

// Before a target's first probe in this run its OK cell shows a stored "Yes"
// or nothing; once probed, the result and round-trip time of its last cycle,
// also after the view is rebuilt. A target added, edited or loaded since has
// not been probed.
void TestMonitorDlg::rebuiltViewShowsThisRunsResults()
{
    WindowFixture f;
    f.list().append(makeTarget(CItem::kindConnect, "up", 80, 0));
    f.list().append(makeTarget(CItem::kindIcmp, "down", 80, 1));
    f.probe->results.insert("down", false);
    f.probe->rttUs.insert("up", 2345);
    f.w().FillListView();
    QCOMPARE(column(f.w(), 2), QStringList({"", "Yes"}));
    QCOMPARE(column(f.w(), 3), QStringList({"", ""}));
    QSignalSpy cycles(&f.w().monitor(), &Monitor::cycleFinished);
    button(f.w(), "pingNow")->click();
    QVERIFY(cycles.wait(5000));
    QCOMPARE(column(f.w(), 2), QStringList({"Yes", "No"}));
    QCOMPARE(column(f.w(), 3), QStringList({"2.345", ""}));
    // Ping Now raises no alert.
    QCOMPARE(f.messageEvents(), QStringList());
    // A probe that could not be made here says why, not "No", also after
    // the view is rebuilt.
    f.probe->localErrors.insert("down", "Too many open files");
    button(f.w(), "pingNow")->click();
    QVERIFY(cycles.wait(5000));
    QCOMPARE(column(f.w(), 2), QStringList({"Yes", "Error: Too many open files"}));
    f.w().FillListView();
    QCOMPARE(column(f.w(), 2), QStringList({"Yes", "Error: Too many open files"}));
    f.probe->localErrors.clear();
    button(f.w(), "pingNow")->click();
    QVERIFY(cycles.wait(5000));
    QCOMPARE(column(f.w(), 2), QStringList({"Yes", "No"}));
    QCOMPARE(f.messageEvents(), QStringList());
    onModal<CItemDlg>([](CItemDlg *editor) { editor->reject(); });
    button(f.w(), "add")->click();
    QCOMPARE(column(f.w(), 2), QStringList({"Yes", "No", ""}));
    QCOMPARE(column(f.w(), 3), QStringList({"2.345", "", ""}));

    // Edited: not the target that was probed.
    view(f.w())->setCurrentIndex(view(f.w())->model()->index(0, 0));
    onModal<CItemDlg>([](CItemDlg *editor) {
        QLineEdit *address = editor->findChild<QLineEdit *>(QStringLiteral("address"));
        address->setText(QStringLiteral("elsewhere"));
        editor->findChild<QPushButton *>(QStringLiteral("close"))->click();
    });
    button(f.w(), "edit")->click();
    QCOMPARE(column(f.w(), 2), QStringList({"", "No", ""}));

    // Loaded: none of its targets has been probed.
    const QString path = writeListFile(m_dir, QStringLiteral("rebuilt.hxl"), f.list());
    f.w().LoadList(path);
    QCOMPARE(column(f.w(), 2), QStringList({"", "Yes", ""}));
    QCOMPARE(column(f.w(), 3), QStringList({"", "", ""}));
}

void TestMonitorDlg::portColumnShowsProbedPort_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<QString>("shown");
    QTest::newRow("stored port") << qint32(CItem::kindConnect) << QByteArray("127.0.0.1") << 8080 << "8080";
    QTest::newRow("port in the address") << qint32(CItem::kindConnect) << QByteArray("127.0.0.1:47801") << 80
                                         << "47801";
    QTest::newRow("port in a bracketed address") << qint32(CItem::kindConnect) << QByteArray("[::1]:47801") << 80
                                                 << "47801";
    QTest::newRow("bare IPv6 address") << qint32(CItem::kindConnect) << QByteArray("::1") << 8080 << "8080";
    QTest::newRow("low 16 bits of the stored port") << qint32(CItem::kindConnect) << QByteArray("h") << 65616
                                                    << "80";
    QTest::newRow("ICMP") << qint32(CItem::kindIcmp) << QByteArray("127.0.0.1:47801") << 80 << "ICMP";
}

// The view shows the port the probe goes to; the list keeps what was stored.
void TestMonitorDlg::portColumnShowsProbedPort()
{
    QFETCH(qint32, kind);
    QFETCH(QByteArray, address);
    QFETCH(qint32, port);
    QFETCH(QString, shown);
    WindowFixture f;
    f.list().append(makeTarget(kind, address, port));
    f.w().FillListView();
    QCOMPARE(column(f.w(), 0), QStringList{QString::fromLatin1(address)});
    QCOMPARE(column(f.w(), 1), QStringList{shown});
    QCOMPARE(f.list().at(0).m_nPort, port);
}

void TestMonitorDlg::alertSettingsReachTheAlerts()
{
    WindowFixture f;
    showActive(f.w());
    f.list().append(makeTarget(CItem::kindConnect, "down"));
    f.probe->results.insert("down", false);
    f.w().FillListView();

    child<QCheckBox>(f.w(), "popupAlert")->click();
    QCOMPARE(f.list().m_bPopupAlert, 0);
    f.files.answers << QStringLiteral("/sounds/alarm.wav");
    button(f.w(), "soundBrowse")->click();
    QCOMPARE(f.files.asked, QStringList{"openSound"});
    QCOMPARE(child<QLineEdit>(f.w(), "soundPath")->text(), QStringLiteral("/sounds/alarm.wav"));
    auto *command = child<QLineEdit>(f.w(), "command");
    command->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(command, QStringLiteral("notify down"));
    QCOMPARE(f.list().m_strExecuteCommand, QByteArray());
    child(f.w(), "period")->setFocus(Qt::TabFocusReason);
    QCOMPARE(f.list().m_strExecuteCommand, QByteArray("notify down"));

    QSignalSpy cycles(&f.w().monitor(), &Monitor::cycleFinished);
    button(f.w(), "start")->click();
    f.timer.advance(1);
    QVERIFY(cycles.wait(5000));
    const QStringList alerts = f.events.filter(QRegularExpression("^(message|sound|command)"));
    QCOMPARE(alerts, QStringList({"sound /sounds/alarm.wav", "command notify down"}));

    // The popup back on, the sound cleared: the next failed cycle shows the
    // box and plays nothing.
    button(f.w(), "stop")->click();
    child<QCheckBox>(f.w(), "popupAlert")->click();
    button(f.w(), "soundClear")->click();
    QCOMPARE(child<QLineEdit>(f.w(), "soundPath")->text(), QString());
    QCOMPARE(f.list().m_strSoundFile, QByteArray());
    f.events.clear();
    button(f.w(), "start")->click();
    f.timer.advance(1);
    QVERIFY(cycles.wait(5000));
    QCOMPARE(f.events.filter(QRegularExpression("^(message|sound|command)")),
             QStringList({"message information: One or more connection failed!", "command notify down"}));
}

void TestMonitorDlg::logFileButtons()
{
    WindowFixture f;
    child<QRadioButton>(f.w(), "logAlways")->click();
    f.files.answers << QStringLiteral("/var/tmp/hollerix.log");
    button(f.w(), "logBrowse")->click();
    QCOMPARE(f.files.asked, QStringList{"saveLog"});
    QCOMPARE(child<QLineEdit>(f.w(), "logPath")->text(), QStringLiteral("/var/tmp/hollerix.log"));
    QCOMPARE(f.list().m_strLogFile, QByteArray("/var/tmp/hollerix.log"));
    // Cancelled: nothing changes.
    button(f.w(), "logBrowse")->click();
    QCOMPARE(f.list().m_strLogFile, QByteArray("/var/tmp/hollerix.log"));
    button(f.w(), "logClear")->click();
    QCOMPARE(child<QLineEdit>(f.w(), "logPath")->text(), QString());
    QCOMPARE(f.list().m_strLogFile, QByteArray());
}

void TestMonitorDlg::saveAndLoadList()
{
    WindowFixture f;
    f.list().append(makeTarget(CItem::kindIcmp, "192.0.2.1", 8080, 1));
    child<QRadioButton>(f.w(), "logOnFailure")->click();
    child<QCheckBox>(f.w(), "startAutomatically")->click();
    const QString path = m_dir.filePath(QStringLiteral("saved.hxl"));
    QFile::remove(path);
    f.files.answers << path;
    button(f.w(), "saveList")->click();
    QCOMPARE(f.files.asked, QStringList{"saveList"});
    QCOMPARE(f.messageEvents(), QStringList());

    WindowFixture other;
    other.files.answers << path;
    button(other.w(), "loadList")->click();
    QVERIFY(other.list().sameContent(f.list()));
    QCOMPARE(column(other.w(), 0), QStringList{"192.0.2.1"});
    QCOMPARE(column(other.w(), 1), QStringList{"ICMP"});
    QCOMPARE(column(other.w(), 2), QStringList{"Yes"});
    QVERIFY(child<QRadioButton>(other.w(), "logOnFailure")->isChecked());
    QVERIFY(child<QCheckBox>(other.w(), "startAutomatically")->isChecked());
    QVERIFY(!other.w().monitor().isMonitoring());

    // A save that cannot open its file reports it.
    f.files.answers << m_dir.filePath(QStringLiteral("no/such/dir/x.hxl"));
    button(f.w(), "saveList")->click();
    QCOMPARE(f.messageEvents().size(), 2);
    QVERIFY(f.messageEvents().last().contains(QLatin1String("(returned a 0x2).")));
}

// Texts in every byte from 0x80 up, as a Latin-1 or Windows-1252 list
// holds them, beside UTF-8: loaded, looked at in the editor and the
// command box, and saved again, the file is the same byte for byte.
void TestMonitorDlg::eightBitTextSurvivesLoadEditAndSave()
{
    QByteArray high;
    for (int c = 0x80; c <= 0xFF; ++c)
        high.append(char(c));
    CItemList list;
    list.m_strSoundFile = "/sounds/caf\xe9 " + high + ".wav";
    list.m_strExecuteCommand = "notify \xc3\xa9t\xe9 " + high;
    list.m_nLogMode = CItemList::logAlways;
    list.m_strLogFile = "/var/log/h\xf6llerix " + high;
    list.append(makeTarget(CItem::kindConnect, "h\xf6st." + high, 8080, 1));
    list.append(makeTarget(CItem::kindIcmp, "\xc3\xa9t\xe9" + high));
    const QString path = writeListFile(m_dir, QStringLiteral("8bit.hxl"), list);
    const QByteArray bytes = readAll(path);

    WindowFixture f;
    showActive(f.w());
    f.files.answers << path;
    button(f.w(), "loadList")->click();
    QVERIFY(f.list().sameContent(list));
    QVERIFY(column(f.w(), 0).at(1).startsWith(QStringLiteral("\u00e9t")));

    // Each target through the editor, closed with Close and with Enter.
    for (int row = 0; row < 2; ++row) {
        view(f.w())->clearSelection();
        selectRow(f.w(), row);
        bool seen = false;
        onModal<CItemDlg>(
            [row](CItemDlg *editor) {
                if (row == 0)
                    editor->findChild<QPushButton *>(QStringLiteral("close"))->click();
                else
                    QTest::keyClick(editor, Qt::Key_Return);
            },
            &seen);
        button(f.w(), "edit")->click();
        QVERIFY(seen);
    }
    // The command box entered and left: its text goes back into the list.
    auto *command = child<QLineEdit>(f.w(), "command");
    command->setFocus(Qt::TabFocusReason);
    child(f.w(), "period")->setFocus(Qt::TabFocusReason);
    QVERIFY(f.list().sameContent(list));

    const QString saved = m_dir.filePath(QStringLiteral("8bit-saved.hxl"));
    QFile::remove(saved);
    f.files.answers << saved;
    button(f.w(), "saveList")->click();
    QCOMPARE(f.messageEvents(), QStringList());
    QCOMPARE(readAll(saved), bytes);
}

// A cycle whose probe takes as long as the test wants: the window keeps
// working, and Stop turns monitoring off once the cycle has ended.
void TestMonitorDlg::stopDuringSlowCycle()
{
    WindowFixture f;
    showActive(f.w());
    const QString log = m_dir.filePath(QStringLiteral("slow.log"));
    QFile::remove(log);
    f.list().m_strLogFile = QFile::encodeName(log);
    f.list().append(makeTarget(CItem::kindConnect, "slow"));
    f.list().append(makeTarget(CItem::kindConnect, "next"));
    f.probe->gatedAddress = "slow";
    f.probe->results.insert("slow", false);
    f.w().FillListView();

    QSignalSpy cycles(&f.w().monitor(), &Monitor::cycleFinished);
    QTest::mouseClick(button(f.w(), "start"), Qt::LeftButton);
    f.timer.advance(1);
    QVERIFY(f.probe->waitUntilGated());
    QVERIFY(f.w().progressWindow());
    QVERIFY(f.w().progressWindow()->isVisible());

    // The window still paints ...
    int paints = 0;
    struct PaintCounter : QObject
    {
        int *count;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &paints;
    view(f.w())->viewport()->installEventFilter(&counter);
    view(f.w())->viewport()->update();
    QTRY_VERIFY(paints > 0);
    // ... and the progress bar moves.
    f.progressTimer.advance(CProgressDlg::stepIntervalMs * 3);
    QCOMPARE(f.w().progressWindow()->position(), 30);

    // The controls that stay usable during a cycle do their work.
    for (const char *name : {"add", "edit", "delete", "loadList", "start"})
        QVERIFY2(!child(f.w(), name)->isEnabled(), name);
    QTest::mouseClick(child<QRadioButton>(f.w(), "logAlways"), Qt::LeftButton);
    QCOMPARE(f.list().m_nLogMode, qint32(CItemList::logAlways));
    clickBox(child<QCheckBox>(f.w(), "startAutomatically"));
    QCOMPARE(f.list().m_bStartAutomatically, 1);
    QTest::mouseClick(button(f.w(), "help"), Qt::LeftButton);
    QCOMPARE(f.help.shown.size(), 1);
    onModal<CAboutDlg>([](CAboutDlg *about) { about->accept(); });
    QTest::mouseClick(button(f.w(), "about"), Qt::LeftButton);
    const QString saved = m_dir.filePath(QStringLiteral("during-cycle.hxl"));
    QFile::remove(saved);
    f.files.answers << saved;
    QTest::mouseClick(button(f.w(), "saveList"), Qt::LeftButton);
    QVERIFY(QFile::exists(saved));

    QVERIFY(button(f.w(), "stop")->isEnabled());
    QTest::mouseClick(button(f.w(), "stop"), Qt::LeftButton);
    QVERIFY(!f.w().monitor().isMonitoring());
    // The cycle runs to its end; the list stays locked until then.
    QVERIFY(f.w().monitor().isRunning());
    QVERIFY(!button(f.w(), "add")->isEnabled());
    QCOMPARE(cycles.count(), 0);

    f.probe->release();
    QVERIFY(cycles.wait(5000));
    QVERIFY(!f.w().monitor().isRunning());
    QVERIFY(!f.timer.isPending());
    QCOMPARE(f.w().monitor().timerId(), 0u);
    QVERIFY(button(f.w(), "start")->isEnabled());
    QVERIFY(!button(f.w(), "stop")->isEnabled());
    QVERIFY(!f.w().progressWindow());
    // The timed cycle ended in failure: its alert still came.
    QCOMPARE(f.messageEvents(), QStringList{"message information: One or more connection failed!"});
    // The mode chosen during the cycle applied from the probe in hand on.
    QCOMPARE(readAll(log).count("\r\n"), 2);
    QVERIFY(readAll(log).contains(", 0, \"slow\", 1, 80\r\n"));
    QVERIFY(readAll(log).contains(", 1, \"next\", 1, 80\r\n"));
}

// The same with the program's own probe and a real socket: a connect to a
// loopback port whose accept queue is full waits for the kernel's SYN
// retries, seconds at a time, until the port is closed.
void TestMonitorDlg::stopDuringRealSlowConnect()
{
    LoopbackPort server = LoopbackPort::open(true, false, 0);
    QVERIFY(server.fd.isValid());
    std::vector<FileDescriptor> queued;
    for (int i = 0; i < 3; ++i) {
        FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address);
        pollfd p{fd.get(), POLLOUT, 0};
        ::poll(&p, 1, 200);
        queued.push_back(std::move(fd));
    }

    RecordingMessageBox messages;
    CMonitorDlg::Services services;
    services.messages = &messages;
    CMonitorDlg window(services);
    window.monitor().list().append(makeTarget(CItem::kindConnect, "127.0.0.1", server.port, 1));
    window.FillListView();
    showActive(window);

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    QSignalSpy cycles(&window.monitor(), &Monitor::cycleFinished);
    QTest::mouseClick(button(window, "start"), Qt::LeftButton);
    QTRY_VERIFY(window.monitor().isCycleRunning());
    // The window's thread keeps running while the probe waits.
    const int before = ticks;
    QTRY_VERIFY(ticks >= before + 10);
    QVERIFY(window.monitor().isCycleRunning());
    QVERIFY(window.progressWindow() && window.progressWindow()->isVisible());

    QTest::mouseClick(button(window, "stop"), Qt::LeftButton);
    QVERIFY(!window.monitor().isMonitoring());
    QVERIFY(window.monitor().isRunning());
    server.fd.reset(); // the next SYN is refused
    QVERIFY(cycles.wait(15000));
    QVERIFY(!window.monitor().isRunning());
    QVERIFY(button(window, "start")->isEnabled());
    QVERIFY(!button(window, "stop")->isEnabled());
    QCOMPARE(column(window, 2), QStringList{"No"});
    QCOMPARE(messages.events(), QStringList{"message information: One or more connection failed!"});
}

void TestMonitorDlg::cancelHidesProgressWhileCycleGoesOn()
{
    WindowFixture f;
    const QString log = m_dir.filePath(QStringLiteral("cancel.log"));
    QFile::remove(log);
    f.list().m_strLogFile = QFile::encodeName(log);
    f.list().m_nLogMode = CItemList::logAlways;
    f.list().append(makeTarget(CItem::kindConnect, "a"));
    f.list().append(makeTarget(CItem::kindConnect, "b"));
    f.probe->gatedAddress = "a";
    f.w().FillListView();
    f.w().show();
    QSignalSpy cycles(&f.w().monitor(), &Monitor::cycleFinished);
    button(f.w(), "pingNow")->click();
    QVERIFY(f.probe->waitUntilGated());
    CProgressDlg *progress = f.w().progressWindow();
    QVERIFY(progress);
    QTRY_VERIFY(progress->isVisible());
    QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
    QVERIFY(!progress->isVisible());
    QCOMPARE(f.w().progressWindow(), progress);
    QVERIFY(f.w().monitor().isCycleRunning());
    f.probe->release();
    QVERIFY(cycles.wait(5000));
    QCOMPARE(column(f.w(), 2), QStringList({"Yes", "Yes"}));
    QCOMPARE(readAll(log).count("\r\n"), 2);
    QVERIFY(!f.w().progressWindow());
    QVERIFY(!f.progressTimer.isPending());
}

void TestMonitorDlg::progressHidesNoCommand_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("where it opens") << QStringLiteral("centred");
    QTest::newRow("at the foot of the screen") << QStringLiteral("foot");
}

// The progress window stands where it hides none of the main window's
// commands, Stop above all, for the whole cycle.
void TestMonitorDlg::progressHidesNoCommand()
{
    QFETCH(QString, where);
    WindowFixture f;
    f.list().append(makeTarget(CItem::kindConnect, "slow"));
    f.probe->gatedAddress = "slow";
    f.w().FillListView();
    showActive(f.w());
    if (where == QLatin1String("foot")) {
        const QRect screen = f.w().screen()->availableGeometry();
        f.w().move(f.w().x(), screen.bottom() + 1 - f.w().frameGeometry().height());
        QTRY_COMPARE(f.w().frameGeometry().bottom(), screen.bottom());
    }
    QSignalSpy cycles(&f.w().monitor(), &Monitor::cycleFinished);
    button(f.w(), "start")->click();
    f.timer.advance(1);
    QVERIFY(f.probe->waitUntilGated());
    CProgressDlg *progress = f.w().progressWindow();
    QVERIFY(progress);
    QTRY_VERIFY(progress->isVisible());
    const QRect covered = progress->frameGeometry();
    QVERIFY(f.w().screen()->availableGeometry().contains(covered));
    int commands = 0;
    for (QWidget *control : f.w().findChildren<QWidget *>()) {
        if (!qobject_cast<QAbstractButton *>(control) && !qobject_cast<QLineEdit *>(control)
            && !qobject_cast<SpinEdit *>(control))
            continue;
        if (!control->isVisible() || control->window() != &f.w())
            continue;
        ++commands;
        const QRect rect(control->mapToGlobal(QPoint(0, 0)), control->size());
        QVERIFY2(!rect.intersects(covered), qPrintable(control->objectName()));
    }
    QVERIFY(commands >= 20);
    f.probe->release();
    QVERIFY(cycles.wait(5000));
}

// Timed cycles whose alert sound is first a broken wave, then a good one,
// then ten more: every alert runs to its command, the window answers after
// each, and Close ends it with its player at once.
void TestMonitorDlg::soundAlertsAfterBrokenWave()
{
    QStringList events;
    auto probe = std::make_shared<FakeProbe>();
    VirtualTimer timer;
    VirtualTimer progressTimer;
    RecordingMessageBox messages(&events);
    RecordingCommand command(&events);
    FakeFileDialogs files;
    RecordingHelp help;
    ScriptedSavePrompt savePrompt(&events);
    int defaults = 0;
    auto player = std::make_unique<FallbackSoundPlayer>([&defaults] { ++defaults; });
    auto window = std::make_unique<CMonitorDlg>(CMonitorDlg::Services{
        &messages, &timer, player.get(), &command, probe, &files, &help,
        [&progressTimer] { return std::make_unique<ForwardingTimer>(progressTimer); }, &savePrompt});
    showActive(*window);

    const QString broken = m_dir.filePath(QStringLiteral("broken.wav"));
    const QString good = m_dir.filePath(QStringLiteral("good.wav"));
    QFile(broken).remove();
    QFile(good).remove();
    {
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(WaveBytes::silenceWave().left(40));
    }
    {
        QFile file(good);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(WaveBytes::silenceWave());
    }
    CItemList &list = window->monitor().list();
    list.m_bPopupAlert = 0;
    list.m_strExecuteCommand = "cmd";
    list.m_strSoundFile = QFile::encodeName(broken);
    list.append(makeTarget(CItem::kindConnect, "down"));
    probe->results.insert("down", false);
    window->FillListView();

    QSignalSpy cycles(&window->monitor(), &Monitor::cycleFinished);
    button(*window, "start")->click();
    for (int i = 0; i < 12; ++i) {
        if (i == 1)
            list.m_strSoundFile = QFile::encodeName(good);
        timer.advance(i == 0 ? 1 : 15 * 60000);
        QTRY_COMPARE_WITH_TIMEOUT(cycles.count(), i + 1, 5000);
        QCOMPARE(events.count(QStringLiteral("command cmd")), i + 1);
        bool answered = false;
        QTimer::singleShot(0, window.get(), [&answered] { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 2000);
        QVERIFY(button(*window, "stop")->isEnabled());
    }
    // The default sound for the broken wave only.
    QCOMPARE(defaults, 1);

    QSignalSpy finished(window.get(), &QDialog::finished);
    button(*window, "close")->click();
    QCOMPARE(finished.count(), 1);
    QElapsedTimer gone;
    gone.start();
    window.reset();
    player.reset();
    QVERIFY(gone.elapsed() < 2000);
}

void TestMonitorDlg::helpAboutAndContextMenu()
{
    WindowFixture f;
    button(f.w(), "help")->click();
    QCOMPARE(f.help.shown, QStringList{QCoreApplication::applicationDirPath() + QStringLiteral("/Hollerix.html")});

    bool seen = false;
    onModal<CAboutDlg>(
        [](CAboutDlg *about) {
            QCOMPARE(about->windowTitle(), QStringLiteral("About Hollerix"));
            QStringList texts;
            for (QLabel *label : about->findChildren<QLabel *>())
                texts << label->text();
            QVERIFY(texts.contains(QStringLiteral("Hollerix Version 1.0")));
            QTest::keyClick(about, Qt::Key_Return);
        },
        &seen);
    button(f.w(), "about")->click();
    QVERIFY(seen);

    // The window's own menu carries the about entry.
    QCOMPARE(f.w().contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction *entry = nullptr;
    for (QAction *action : f.w().actions()) {
        if (action->text() == QStringLiteral("&About Hollerix..."))
            entry = action;
    }
    QVERIFY(entry);
    seen = false;
    onModal<CAboutDlg>([](CAboutDlg *about) { about->accept(); }, &seen);
    entry->trigger();
    QVERIFY(seen);
}

void TestMonitorDlg::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close") << QStringLiteral("button");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("close box") << QStringLiteral("close event");
}

void TestMonitorDlg::closing()
{
    QFETCH(QString, how);
    WindowFixture f;
    showActive(f.w());
    button(f.w(), "start")->click();
    QVERIFY(f.timer.isPending());
    QSignalSpy finished(&f.w(), &QDialog::finished);
    if (how == QLatin1String("button"))
        button(f.w(), "close")->click();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&f.w(), Qt::Key_Escape);
    else
        f.w().close();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!f.w().isVisible());
    QVERIFY(!f.w().monitor().isMonitoring());
    QVERIFY(!f.timer.isPending());
}

void TestMonitorDlg::enterClosesWithoutStopping()
{
    WindowFixture f;
    showActive(f.w());
    button(f.w(), "start")->click();
    auto *box = child<SpinEdit>(f.w(), "period");
    box->setFocus(Qt::TabFocusReason);
    box->setText(QStringLiteral("abc"));
    QSignalSpy finished(&f.w(), &QDialog::finished);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(f.messageEvents(), QStringList({"beep exclamation", periodIntegerMessage}));
    QCOMPARE(finished.count(), 0);
    QVERIFY(f.w().isVisible());

    box->setText(QStringLiteral("20"));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    // Not stopped: the timer goes when the window is destroyed.
    QVERIFY(f.w().monitor().isMonitoring());
    f.window.reset();
    QVERIFY(!f.timer.isPending());

    // Enter on a push button presses that button.
    WindowFixture g;
    showActive(g.w());
    button(g.w(), "start")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button(g.w(), "start"), Qt::Key_Return);
    QVERIFY(g.w().monitor().isMonitoring());
    QVERIFY(g.w().isVisible());
}

Q_DECLARE_METATYPE(ISavePrompt::Answer)

void TestMonitorDlg::closePrompt_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<ISavePrompt::Answer>("answer");
    const std::pair<const char *, ISavePrompt::Answer> answers[] = {
        {"Save", ISavePrompt::Answer::Save},
        {"Discard", ISavePrompt::Answer::Discard},
        {"Cancel", ISavePrompt::Answer::Cancel},
    };
    for (const QString &route : closeRoutes) {
        for (const auto &[name, answer] : answers)
            QTest::addRow("%s, %s", qPrintable(route), name) << route << answer;
    }
}

// A list that differs from what was last loaded or saved is not lost
// without a word: every way of closing asks first. Save saves and closes,
// Discard closes, Cancel leaves the window (and monitoring) as it was.
void TestMonitorDlg::closePrompt()
{
    QFETCH(QString, route);
    QFETCH(ISavePrompt::Answer, answer);
    WindowFixture f;
    showActive(f.w());
    button(f.w(), "start")->click();
    f.list().append(makeTarget(CItem::kindConnect, "added"));
    f.w().FillListView();
    QVERIFY(f.w().isListChanged());
    const QString path = m_dir.filePath(QStringLiteral("prompted.hxl"));
    QFile::remove(path);
    f.files.answers << path;
    f.savePrompt.answers << answer;
    QSignalSpy finished(&f.w(), &QDialog::finished);

    closeBy(f.w(), route);
    QCOMPARE(f.events.count(QStringLiteral("ask to save")), 1);
    const bool enter = route.startsWith(QLatin1String("Enter"));
    switch (answer) {
    case ISavePrompt::Answer::Save:
        QCOMPARE(f.files.asked, QStringList{"saveList"});
        QCOMPARE(readAll(path), *ListArchive::write(f.list()));
        QVERIFY(!f.w().isListChanged());
        break;
    case ISavePrompt::Answer::Discard:
        QCOMPARE(f.files.asked, QStringList());
        QVERIFY(!QFile::exists(path));
        break;
    case ISavePrompt::Answer::Cancel:
        QCOMPARE(f.files.asked, QStringList());
        QCOMPARE(finished.count(), 0);
        QVERIFY(f.w().isVisible());
        QVERIFY(f.w().monitor().isMonitoring());
        QVERIFY(f.timer.isPending());
        QVERIFY(f.w().isListChanged());
        return;
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(enter ? QDialog::Accepted : QDialog::Rejected));
    QVERIFY(!f.w().isVisible());
    // Enter closes without stopping, as before; the other routes stop.
    QCOMPARE(f.w().monitor().isMonitoring(), enter);
}

void TestMonitorDlg::unchangedListClosesWithoutAsking_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("state");
    for (const QString &route : closeRoutes) {
        for (const char *state : {"new list", "loaded", "changed, then saved", "changed back"})
            QTest::addRow("%s, %s", qPrintable(route), state) << route << QString::fromLatin1(state);
    }
}

void TestMonitorDlg::unchangedListClosesWithoutAsking()
{
    QFETCH(QString, route);
    QFETCH(QString, state);
    WindowFixture f;
    showActive(f.w());
    if (state == QLatin1String("loaded")) {
        CItemList list;
        list.m_nPeriod = 42;
        list.append(makeTarget(CItem::kindIcmp, "loaded"));
        QVERIFY(f.w().LoadList(writeListFile(m_dir, QStringLiteral("unchanged.hxl"), list)));
        QCOMPARE(f.list().count(), 1);
    } else if (state == QLatin1String("changed, then saved")) {
        clickBox(child<QCheckBox>(f.w(), "popupAlert"));
        QVERIFY(f.w().isListChanged());
        f.files.answers << m_dir.filePath(QStringLiteral("saved-before-close.hxl"));
        button(f.w(), "saveList")->click();
    } else if (state == QLatin1String("changed back")) {
        clickBox(child<QCheckBox>(f.w(), "popupAlert"));
        QVERIFY(f.w().isListChanged());
        clickBox(child<QCheckBox>(f.w(), "popupAlert"));
    }
    QVERIFY(!f.w().isListChanged());
    QSignalSpy finished(&f.w(), &QDialog::finished);
    closeBy(f.w(), route);
    QCOMPARE(f.events.count(QStringLiteral("ask to save")), 0);
    QCOMPARE(finished.count(), 1);
}

void TestMonitorDlg::typedTextCountsOnClose_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("box");
    for (const char *route : {"Escape", "close box"}) {
        for (const char *box : {"period", "command"})
            QTest::addRow("%s, %s", route, box) << QString::fromLatin1(route) << QString::fromLatin1(box);
    }
}

// Closing while typing takes what was typed, as moving the focus away
// would: it is a change, and Save saves it.
void TestMonitorDlg::typedTextCountsOnClose()
{
    QFETCH(QString, route);
    QFETCH(QString, box);
    WindowFixture f;
    showActive(f.w());
    auto *edit = child<QLineEdit>(f.w(), "command");
    auto *period = child<SpinEdit>(f.w(), "period");
    if (box == QLatin1String("period")) {
        period->setFocus(Qt::TabFocusReason);
        period->setText(QStringLiteral("30"));
    } else {
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(edit, QStringLiteral("notify-send down"));
    }
    const QString path = m_dir.filePath(QStringLiteral("typed.hxl"));
    QFile::remove(path);
    f.files.answers << path;
    f.savePrompt.answers << ISavePrompt::Answer::Save;
    QSignalSpy finished(&f.w(), &QDialog::finished);
    closeBy(f.w(), route);
    QCOMPARE(f.events.count(QStringLiteral("ask to save")), 1);
    QCOMPARE(finished.count(), 1);
    MemoryByteSource saved(readAll(path));
    const auto read = ListArchive::read(saved);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    if (box == QLatin1String("period")) {
        QCOMPARE(read.list->m_nPeriod, 30);
    } else {
        QCOMPARE(read.list->m_strExecuteCommand, QByteArray("notify-send down"));
    }

    // A period the window refuses keeps it open, with the message, and asks
    // nothing.
    WindowFixture g;
    showActive(g.w());
    auto *refused = child<SpinEdit>(g.w(), "period");
    refused->setFocus(Qt::TabFocusReason);
    refused->setText(QStringLiteral("0"));
    QSignalSpy stillOpen(&g.w(), &QDialog::finished);
    closeBy(g.w(), route);
    QCOMPARE(g.messageEvents(), QStringList({"beep exclamation", periodRangeMessage}));
    QCOMPARE(g.events.count(QStringLiteral("ask to save")), 0);
    QCOMPARE(stillOpen.count(), 0);
    QVERIFY(g.w().isVisible());
}

void TestMonitorDlg::saveNotDoneKeepsWindowOpen_data()
{
    QTest::addColumn<QString>("path"); // empty: the save dialog is cancelled
    QTest::newRow("save dialog cancelled") << QString();
    QTest::newRow("save failed") << QStringLiteral("no/such/dir/x.hxl");
}

void TestMonitorDlg::saveNotDoneKeepsWindowOpen()
{
    QFETCH(QString, path);
    WindowFixture f;
    showActive(f.w());
    f.list().append(makeTarget(CItem::kindConnect, "added"));
    if (!path.isEmpty())
        f.files.answers << m_dir.filePath(path);
    f.savePrompt.answers << ISavePrompt::Answer::Save;
    QSignalSpy finished(&f.w(), &QDialog::finished);
    closeBy(f.w(), QStringLiteral("Close"));
    QCOMPARE(f.files.asked, QStringList{"saveList"});
    QCOMPARE(finished.count(), 0);
    QVERIFY(f.w().isVisible());
    QVERIFY(f.w().isListChanged());
    QCOMPARE(f.messageEvents().size(), path.isEmpty() ? 0 : 2);
}

void TestMonitorDlg::loadListAsksFirst_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<ISavePrompt::Answer>("answer");
    QTest::addColumn<QString>("savePath"); // what the save dialog answers; "-": a path no save can write
    QTest::newRow("unchanged") << false << ISavePrompt::Answer::Cancel << QString();
    QTest::newRow("Save") << true << ISavePrompt::Answer::Save << QStringLiteral("before-load.hxl");
    QTest::newRow("Save, failing") << true << ISavePrompt::Answer::Save << QStringLiteral("-");
    QTest::newRow("Save, dialog cancelled") << true << ISavePrompt::Answer::Save << QString();
    QTest::newRow("Discard") << true << ISavePrompt::Answer::Discard << QString();
    QTest::newRow("Cancel") << true << ISavePrompt::Answer::Cancel << QString();
}

// Load List does not replace a changed list without a word: it asks as
// closing does, and loads only after Save (done) or Discard.
void TestMonitorDlg::loadListAsksFirst()
{
    QFETCH(bool, changed);
    QFETCH(ISavePrompt::Answer, answer);
    QFETCH(QString, savePath);
    CItemList other;
    other.m_nPeriod = 42;
    other.append(makeTarget(CItem::kindIcmp, "from-file"));
    const QString loadPath = writeListFile(m_dir, QStringLiteral("to-load.hxl"), other);
    WindowFixture f;
    showActive(f.w());
    if (changed)
        f.list().append(makeTarget(CItem::kindConnect, "typed-in"));
    const CItemList before = f.list();
    const bool failing = savePath == QLatin1String("-");
    const QString saveTo = failing ? QStringLiteral("/proc/hollerix-test/no.hxl")
                                   : savePath.isEmpty() ? QString() : m_dir.filePath(savePath);
    if (!saveTo.isEmpty() && !failing)
        QFile::remove(saveTo);
    f.savePrompt.answers << answer;
    QStringList dialogs;
    if (changed && answer == ISavePrompt::Answer::Save) {
        f.files.answers << saveTo;
        dialogs << QStringLiteral("saveList");
    }
    const bool loads = !changed || answer == ISavePrompt::Answer::Discard
        || (answer == ISavePrompt::Answer::Save && !saveTo.isEmpty() && !failing);
    if (loads) {
        f.files.answers << loadPath;
        dialogs << QStringLiteral("openList");
    }

    button(f.w(), "loadList")->click();
    QCOMPARE(f.events.count(QStringLiteral("ask to save")), changed ? 1 : 0);
    QCOMPARE(f.files.asked, dialogs);
    if (loads) {
        QVERIFY(f.list().sameContent(other));
        QCOMPARE(column(f.w(), 0), QStringList{"from-file"});
        QVERIFY(!f.w().isListChanged());
    } else {
        QVERIFY(f.list().sameContent(before));
        QVERIFY(f.w().isListChanged());
    }
    if (changed && answer == ISavePrompt::Answer::Save && !failing && !saveTo.isEmpty())
        QCOMPARE(readAll(saveTo), *ListArchive::write(before));
    QCOMPARE(f.messageEvents().size(), failing ? 2 : 0);
    QVERIFY(f.w().isVisible());
}

void TestMonitorDlg::failedSaveAtCloseKeepsWindow_data()
{
    QTest::addColumn<QString>("target"); // "proc": under /proc; "file": a file where the folder would be
    QTest::addColumn<QString>("meanwhile"); // what else closes while the failure is shown
    for (const char *target : {"proc", "file"}) {
        for (const char *meanwhile : {"nothing", "Close", "close box", "Escape", "Enter in the period box", "done"})
            QTest::addRow("%s, %s", target, meanwhile) << QString::fromLatin1(target) << QString::fromLatin1(meanwhile);
    }
}

// Close, Save, and the save fails: the window stays with the list, whatever
// else asks it to close while the failure is shown. Root may write a
// read-only folder; nobody may write under /proc or into a regular file.
void TestMonitorDlg::failedSaveAtCloseKeepsWindow()
{
    QFETCH(QString, target);
    QFETCH(QString, meanwhile);
    const QString blocker = m_dir.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = target == QLatin1String("proc") ? QStringLiteral("/proc/hollerix-test/list.hxl")
                                                         : blocker + QStringLiteral("/list.hxl");
    WindowFixture f;
    showActive(f.w());
    f.list().append(makeTarget(CItem::kindConnect, "unsaved"));
    f.files.answers << path;
    f.savePrompt.answers << ISavePrompt::Answer::Save;
    int shown = 0;
    f.messages.onShow = [&] {
        if (shown++ > 0 || meanwhile == QLatin1String("nothing"))
            return;
        if (meanwhile == QLatin1String("done"))
            f.w().done(QDialog::Rejected);
        else
            closeBy(f.w(), meanwhile);
    };
    QSignalSpy finished(&f.w(), &QDialog::finished);
    closeBy(f.w(), QStringLiteral("Close"));
    QCOMPARE(f.files.asked, QStringList{"saveList"});
    QCOMPARE(f.events.count(QStringLiteral("ask to save")), 1);
    QCOMPARE(shown, 1);
    QVERIFY(f.messageEvents().last().startsWith(QStringLiteral("message exclamation: Opening %1 failed").arg(path)));
    QCOMPARE(finished.count(), 0);
    QVERIFY(f.w().isVisible());
    QVERIFY(f.w().isListChanged());
    QCOMPARE(f.list().count(), 1);
}

// Enter on a selected row edits that row (while Edit may); it does not
// close the window.
void TestMonitorDlg::enterOnSelectedRowEdits()
{
    WindowFixture f;
    showActive(f.w());
    for (const char *address : {"a", "b"})
        f.list().append(makeTarget(CItem::kindConnect, address));
    f.w().FillListView();
    view(f.w())->setFocus(Qt::TabFocusReason);
    selectRow(f.w(), 1);
    QSignalSpy finished(&f.w(), &QDialog::finished);
    bool seen = false;
    onModal<CItemDlg>(
        [](CItemDlg *editor) {
            QCOMPARE(editor->findChild<QLineEdit *>(QStringLiteral("address"))->text(), QStringLiteral("b"));
            editor->findChild<SpinEdit *>(QStringLiteral("port"))->setText(QStringLiteral("8080"));
            QTest::keyClick(editor, Qt::Key_Return);
        },
        &seen);
    QTest::keyClick(view(f.w()), Qt::Key_Return);
    QVERIFY(seen);
    QCOMPARE(f.list().at(1).m_nPort, 8080);
    QCOMPARE(finished.count(), 0);
    QVERIFY(f.w().isVisible());

    // While monitoring, Edit may not: Enter on the row does nothing.
    button(f.w(), "start")->click();
    view(f.w())->setFocus(Qt::TabFocusReason);
    selectRow(f.w(), 0);
    seen = false;
    onModal<CItemDlg>([](CItemDlg *editor) { editor->reject(); }, &seen);
    QTest::keyClick(view(f.w()), Qt::Key_Return);
    QTest::qWait(0);
    QVERIFY(!seen);
    QCOMPARE(finished.count(), 0);
    QVERIFY(f.w().isVisible());
    QCOMPARE(f.events.count(QStringLiteral("ask to save")), 0);
}

// SIGTERM: monitoring stops and the window closes, with a changed list too,
// without a question and without saving.
void TestMonitorDlg::terminateAsksNothing()
{
    WindowFixture f;
    showActive(f.w());
    button(f.w(), "start")->click();
    f.list().append(makeTarget(CItem::kindConnect, "added"));
    QVERIFY(f.w().isListChanged());
    QSignalSpy finished(&f.w(), &QDialog::finished);
    f.w().terminate();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!f.w().isVisible());
    QVERIFY(!f.w().monitor().isMonitoring());
    QVERIFY(!f.timer.isPending());
    QCOMPARE(f.events.count(QStringLiteral("ask to save")), 0);
    QCOMPARE(f.files.asked, QStringList());
}

// A signal that comes while the window asks whether to save: the window
// closes, and the answer given afterwards saves nothing.
void TestMonitorDlg::terminateWhileAsking()
{
    WindowFixture f;
    showActive(f.w());
    f.list().append(makeTarget(CItem::kindConnect, "added"));
    f.files.answers << m_dir.filePath(QStringLiteral("not-saved.hxl"));
    f.savePrompt.answers << ISavePrompt::Answer::Save;
    f.savePrompt.onAsk = [&f] { f.w().terminate(); };
    QSignalSpy finished(&f.w(), &QDialog::finished);
    closeBy(f.w(), QStringLiteral("Close"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(f.files.asked, QStringList());
    QVERIFY(!f.w().isVisible());
}

// "Alert after", "Notify on recovery", "Check N targets at a time" and the
// round-trip time in the log go into the list at once, count as a change, are saved and come back with the
// list; the alert of a failed timed cycle lists what failed.
void TestMonitorDlg::addedSettingsControls()
{
    WindowFixture f;
    f.list().append(makeTarget(CItem::kindConnect, "down", 8080));
    f.list().append(makeTarget(CItem::kindIcmp, "up"));
    f.probe->results.insert("down", false);
    f.w().FillListView();
    child<QSpinBox>(f.w(), "alertAfter")->setValue(3);
    QCOMPARE(f.list().m_nAlertAfter, 3);
    clickBox(child<QCheckBox>(f.w(), "notifyRecovery"));
    QCOMPARE(f.list().m_bNotifyRecovery, 1);
    clickBox(child<QCheckBox>(f.w(), "logRtt"));
    QCOMPARE(f.list().m_bLogRtt, 1);
    child<QSpinBox>(f.w(), "probesInFlight")->setValue(8);
    QCOMPARE(f.list().m_nProbesInFlight, 8);
    child<QSpinBox>(f.w(), "clearAfter")->setValue(2);
    QCOMPARE(f.list().m_nClearAfter, 2);
    QVERIFY(f.w().isListChanged());

    const QString path = m_dir.filePath(QStringLiteral("added.hxl"));
    f.files.answers << path;
    QVERIFY(f.w().SaveList());
    QVERIFY(!f.w().isListChanged());
    WindowFixture other;
    QVERIFY(other.w().LoadList(path));
    QCOMPARE(child<QSpinBox>(other.w(), "alertAfter")->value(), 3);
    QVERIFY(child<QCheckBox>(other.w(), "notifyRecovery")->isChecked());
    QVERIFY(child<QCheckBox>(other.w(), "logRtt")->isChecked());
    QCOMPARE(child<QSpinBox>(other.w(), "probesInFlight")->value(), 8);
    QCOMPARE(child<QSpinBox>(other.w(), "clearAfter")->value(), 2);
    QVERIFY(other.list().sameContent(f.list()));
    QVERIFY(!other.w().isListChanged());

    // Back to 1: the next failed timed cycle alerts and names the target.
    child<QSpinBox>(f.w(), "alertAfter")->setValue(1);
    QSignalSpy cycles(&f.w().monitor(), &Monitor::cycleFinished);
    button(f.w(), "start")->click();
    f.timer.advance(1);
    QVERIFY(cycles.wait(5000));
    QCOMPARE(f.messageEvents(), QStringList{"message information: One or more connection failed!"});
    QCOMPARE(f.messages.details, QStringList{"down (port 8080)"});
    QCOMPARE(column(f.w(), 2), QStringList({"No", "Yes"}));
    QCOMPARE(column(f.w(), 3).at(0), QString());
    QCOMPARE(column(f.w(), 3).at(1), QStringLiteral("1.000"));
}

void TestMonitorDlg::probesInFlightBox_data()
{
    QTest::addColumn<qint32>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("a new list's") << 1 << 1;
    QTest::newRow("several") << 16 << 16;
    QTest::newRow("the most") << 512 << 512;
    QTest::newRow("0 in a hand-made file") << 0 << 1;
    QTest::newRow("beyond the most in a hand-made file") << 100000 << 512;
}

// "Check N targets at a time" shows the loaded list's count (one the box
// cannot hold as the nearest it can, the list keeping its own); a change goes
// into the list at once and counts as a change, and may be made while
// monitoring.
void TestMonitorDlg::probesInFlightBox()
{
    QFETCH(qint32, stored);
    QFETCH(int, shown);
    WindowFixture f;
    CItemList list;
    list.m_nProbesInFlight = stored;
    const QString name = QStringLiteral("in-flight-%1.hxl").arg(stored);
    QVERIFY(f.w().LoadList(writeListFile(m_dir, name, list)));
    auto *box = child<QSpinBox>(f.w(), "probesInFlight");
    QCOMPARE(box->value(), shown);
    QCOMPARE(f.list().m_nProbesInFlight, stored);
    QCOMPARE(f.w().monitor().probesInFlight(), stored);
    QVERIFY(!f.w().isListChanged());

    button(f.w(), "start")->click();
    QVERIFY(f.w().monitor().isMonitoring());
    QVERIFY(box->isEnabled());
    const int changed = shown == 512 ? 511 : shown + 1;
    box->setValue(changed);
    QCOMPARE(f.list().m_nProbesInFlight, changed);
    QCOMPARE(f.w().monitor().probesInFlight(), changed);
    QVERIFY(f.w().isListChanged());

    // Back to the count first shown: unchanged again, unless the box could
    // not show the list's own.
    box->setValue(shown);
    QCOMPARE(f.w().isListChanged(), shown != stored);
}

QTEST_MAIN(TestMonitorDlg)
#include "tst_monitordlg.moc"
