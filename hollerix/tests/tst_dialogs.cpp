// The progress window, the about box, the help viewer, the file dialogs and
// the question whether to save before closing.
#include "MonitorFakes.h"
#include "RecordingMessageBox.h"
#include "WindowFakes.h"

#include "engine/QtPeriodTimer.h"
#include "ui/CAboutDlg.h"
#include "ui/CProgressDlg.h"
#include "ui/FileDialogs.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBoxUi.h"
#include "ui/ProgramIcon.h"
#include "ui/ProgressPlacement.h"
#include "ui/SavePrompt.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

// Drives the program's dialogs as a user would and checks what they show and return. The progress
// tests feed the window a virtual timer, so time moves only through advance(); one test uses the
// real timer instead. A modal dialog blocks the call that opens it, so those tests first queue a
// zero-delay single shot, which runs inside the dialog's own event loop, checks it and closes it.
// A flag set there proves that the dialog did appear. Slots ending in _data fill the rows for the
// test of the same name, which runs once per row.
class TestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void progressWindow();
    void progressStepsAndStartsOver();
    void progressTimerKilledWithWindow();
    void progressCancelHides();
    void progressOnRealTimer();
    void progressPlacement_data();
    void progressPlacement();
    void aboutBox();
    void programIconSizes_data();
    void programIconSizes();
    void helpWindowWithOrWithoutBrowser_data();
    void helpWindowWithOrWithoutBrowser();
    void helpFileMissing();
    void fileDialogs_data();
    void fileDialogs();
    void savePrompt_data();
    void savePrompt();
    void detailedMessage();

private:
    // Shared by the tests and removed with this object. The names taken from it are never created
    // on disk: one test needs a missing file, the other only compares paths.
    QTemporaryDir m_dir;
};

void TestDialogs::progressWindow()
{
    // Declared before the window so that it outlives it: locals are destroyed in reverse order,
    // and the window's own timer forwards to this one.
    VirtualTimer timer;
    CProgressDlg progress(std::make_unique<ForwardingTimer>(timer));
    QCOMPARE(progress.windowTitle(), QStringLiteral("Checking connections.  Please wait..."));
    // No system menu, so no close box either.
    QVERIFY(!(progress.windowFlags() & Qt::WindowSystemMenuHint));
    // Qt keeps the close button as a flag of its own, so the missing system menu alone would not
    // prove this.
    QVERIFY(!(progress.windowFlags() & Qt::WindowCloseButtonHint));
    auto *bar = progress.findChild<QProgressBar *>();
    QVERIFY(bar);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    // Found by object name; progressCancelHides looks the button up the same way.
    QCOMPARE(progress.findChild<QPushButton *>(QStringLiteral("cancel"))->text(), QStringLiteral("Cancel"));
    // The window has not been shown and no time has passed, so this single 250 ms period was set
    // by the constructor.
    QCOMPARE(timer.intervals, QList<quint64>{250});
}

void TestDialogs::progressStepsAndStartsOver()
{
    VirtualTimer timer;
    CProgressDlg progress(std::make_unique<ForwardingTimer>(timer));
    QList<int> positions;
    // 23 steps cover two full rounds of ten and three steps more, so the return to the beginning
    // is seen twice. After 100 the next value is 10; the bar never rests at 0 in between.
    for (int i = 0; i < 23; ++i) {
        timer.advance(CProgressDlg::stepIntervalMs);
        positions << progress.position();
    }
    // Ten steps to the end (2.5 seconds), then from the beginning again.
    QCOMPARE(positions, QList<int>({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 10, 20, 30, 40, 50, 60, 70, 80, 90,
                                    100, 10, 20, 30}));
    // Each step sets the timer anew: 250 ms from the previous step.
    QCOMPARE(timer.intervals.size(), 24);
    // The 24 settings are one from the constructor and one from each of the 23 steps. 23 times 250
    // puts the clock at 5750.
    QCOMPARE(timer.now(), quint64(23 * 250));
    // The next step is due at 6000, which is 250 after the last one.
    QCOMPARE(timer.due(), quint64(24 * 250));
    // Nothing moves between steps.
    timer.advance(249);
    // The clock stands at 5999, one millisecond before the next step.
    QCOMPARE(progress.position(), 30);
}

void TestDialogs::progressTimerKilledWithWindow()
{
    VirtualTimer timer;
    {
        // The inner block ends the window's life while the timer lives on, so what the destructor
        // does to the timer can be seen from outside.
        CProgressDlg progress(std::make_unique<ForwardingTimer>(timer));
        QVERIFY(timer.isPending());
    }
    QVERIFY(!timer.isPending());
    // Four periods more: a callback still registered would now reach into the destroyed window.
    timer.advance(1000);
}

void TestDialogs::progressCancelHides()
{
    VirtualTimer timer;
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    // The positions compared below mean little until the window system has really put the window
    // on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    CProgressDlg progress(std::make_unique<ForwardingTimer>(timer), &owner);
    progress.show();
    QVERIFY(QTest::qWaitForWindowExposed(&progress));
    // Centred over its owner (give or take the frame the window manager
    // may add).
    const QPoint offset = progress.geometry().center() - owner.geometry().center();
    // Up to 48 pixels either way are allowed on each axis; on failure the message shows the
    // measured offset.
    QVERIFY2(qAbs(offset.x()) <= 48 && qAbs(offset.y()) <= 48, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    QTest::mouseClick(progress.findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
    QVERIFY(!progress.isVisible());
    // Off the screen, not gone: it still steps until its cycle closes it.
    timer.advance(250);
    QCOMPARE(progress.position(), 10);
    // Shown again, so that Escape has a visible window to hide and the earlier click cannot
    // account for the result.
    progress.show();
    QTest::keyClick(&progress, Qt::Key_Escape);
    QVERIFY(!progress.isVisible());
}

void TestDialogs::progressOnRealTimer()
{
    CProgressDlg progress(std::make_unique<QtPeriodTimer>());
    // Position 20 takes two steps, about half a second, and so shows that the timer is set again
    // after the first one. The comparison is not for equality because polling may miss the exact
    // value; five seconds leave room for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(progress.position() >= 20, 5000);
}

void TestDialogs::progressPlacement_data()
{
    // All rectangles share one coordinate system. The side names the branch of checks that
    // progressPlacement takes for the row.
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("free");
    QTest::addColumn<QString>("side");
    const QRect screen(0, 0, 1280, 1024);
    // The owner's last row is 749, which leaves 274 rows below it for a window 100 high.
    QTest::newRow("room below") << QRect(400, 300, 470, 450) << screen << QRect(411, 311, 355, 190) << "below";
    // The owner reaches row 1023, the last of the screen, so nothing is left below, but 574 rows
    // are free above.
    QTest::newRow("at the foot of the screen") << QRect(400, 574, 470, 450) << screen << QRect(411, 585, 355, 190)
                                               << "above";
    // No room above or below. The owner ends at column 569, which leaves 710 columns to its right
    // for a window 382 wide.
    QTest::newRow("as high as the screen") << QRect(100, 0, 470, 1024) << screen << QRect(111, 11, 355, 700)
                                           << "right";
    // The owner ends at column 1279, the screen's last, so only the 810 columns to its left
    // remain.
    QTest::newRow("as high as the screen, at its right edge")
        << QRect(810, 0, 470, 1024) << screen << QRect(821, 11, 355, 700) << "left";
    // This screen does not start at 0, so a placement that forgot the screen's origin would fall
    // outside it.
    QTest::newRow("a screen of its own, offset") << QRect(1280, 0, 1280, 1024) << QRect(1280, 0, 1280, 1024)
                                                 << QRect(1291, 11, 1100, 700) << "over the free part";
    // The free part spans columns 400 to 699 and is narrower than the window, so the window must
    // cover columns 318 to 699.
    QTest::newRow("filling the screen, narrow free part") << screen << screen << QRect(400, 11, 300, 700)
                                                          << "over the free part";
}

// The progress window keeps clear of its owner, or covers only the part of
// it that holds no command.
void TestDialogs::progressPlacement()
{
    QFETCH(QRect, owner);
    QFETCH(QRect, screen);
    QFETCH(QRect, free);
    QFETCH(QString, side);
    // Wider than the narrow free part of 300 and narrower than the one of 1100, so both cases of
    // covering the owner occur.
    const QSize size(382, 100);
    const QRect placed = ProgressPlacement::place(owner, size, screen, free);
    QCOMPARE(placed.size(), size);
    QVERIFY(screen.contains(placed));
    if (side == QLatin1String("below")) {
        // bottom() of a QRect is the last row inside it, so a strictly greater top means that no
        // row is shared.
        QVERIFY(placed.top() > owner.bottom());
        // One pixel of play, as the centre of an even width is rounded to a whole pixel.
        QVERIFY(qAbs(placed.center().x() - owner.center().x()) <= 1);
    } else if (side == QLatin1String("above")) {
        QVERIFY(placed.bottom() < owner.top());
        QVERIFY(qAbs(placed.center().x() - owner.center().x()) <= 1);
    } else if (side == QLatin1String("right")) {
        QVERIFY(placed.left() > owner.right());
    } else if (side == QLatin1String("left")) {
        QVERIFY(placed.right() < owner.left());
    } else {
        // At the foot of the free part; a free part narrower than the
        // window is covered from its right edge leftwards.
        QCOMPARE(placed.bottom(), free.bottom());
        if (free.width() >= size.width())
            QVERIFY(free.contains(placed));
        else
            QCOMPARE(placed.right(), free.right());
    }
    // Wherever there was room beside the owner, not a single pixel of it may be covered.
    if (side != QLatin1String("over the free part"))
        QVERIFY(!placed.intersects(owner));
}

void TestDialogs::aboutBox()
{
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Hollerix"));
    QStringList texts;
    bool icon = false;
    // The labels are searched as a set, so their order and layout may change freely. A label
    // holding only text has a null pixmap and does not count as the icon.
    for (QLabel *label : about.findChildren<QLabel *>()) {
        texts << label->text();
        icon = icon || !label->pixmap().isNull();
    }
    QVERIFY(texts.contains(QStringLiteral("Hollerix Version 1.0")));
    QVERIFY(icon);
    // Taken without a name, so OK must stay the first button found should the box ever get
    // another.
    auto *ok = about.findChild<QPushButton *>();
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    about.show();
    // The spy must exist before the click, or the signal would go unrecorded.
    QSignalSpy finished(&about, &QDialog::finished);
    ok->click();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

void TestDialogs::programIconSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16") << 16;
    QTest::newRow("32") << 32;
    QTest::newRow("48") << 48;
}

void TestDialogs::programIconSizes()
{
    QFETCH(int, size);
    // QIcon may hand out a smaller pixmap than the one asked for, so the exact size shows that the
    // icon really offers this one.
    const QImage image = programIcon().pixmap(size, size).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    // Drawn, not an empty square: the middle is opaque, the corners of the
    // rounded square are not.
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
    // Less than half opaque is enough, which leaves room for a smoothed edge.
    QVERIFY(qAlpha(image.pixel(0, 0)) < 128);
}

void TestDialogs::helpWindowWithOrWithoutBrowser_data()
{
    QTest::addColumn<bool>("browserTakesIt");
    QTest::newRow("a browser") << true;
    QTest::newRow("no browser (xdg-open fails)") << false;
}

void TestDialogs::helpWindowWithOrWithoutBrowser()
{
    QFETCH(bool, browserTakesIt);
    // The program's own page, as the build puts it beside the program.
    const QString path = QStringLiteral(HOLLERIX_HELP_PAGE);
    QVERIFY(QFile::exists(path));
    RecordingMessageBox messages;
    QList<QUrl> opened;
    // Takes the place of the desktop's opener: it records each URL and answers whether a browser
    // took it, so no browser is started.
    HelpViewer viewer(messages, [&opened, browserTakesIt](const QUrl &url) {
        opened << url;
        return browserTakesIt;
    });
    QWidget parent;
    viewer.showHelp(path, &parent);
    // The own window shows at once, whatever the desktop has; nothing is
    // handed to a browser unless asked.
    auto *window = parent.findChild<QDialog *>(QStringLiteral("helpWindow"));
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Hollerix Help"));
    auto *browser = window->findChild<QTextBrowser *>();
    QVERIFY(browser->toPlainText().contains(QStringLiteral("Hollerix, the connection monitor")));
    QCOMPARE(opened, QList<QUrl>());

    auto *inBrowser = window->findChild<QPushButton *>(QStringLiteral("openInBrowser"));
    QVERIFY(inBrowser);
    QCOMPARE(inBrowser->text(), QStringLiteral("Open in &browser"));
    inBrowser->click();
    // Exactly one entry, and a file URL rather than the bare path.
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    auto *note = window->findChild<QLabel *>(QStringLiteral("helpNote"));
    // isVisible() is true only while the window around the label is visible too, so this has to
    // come before close().
    QCOMPARE(note->isVisible(), !browserTakesIt);
    if (!browserTakesIt)
        QVERIFY(note->text().endsWith(path));
    // In both rows the message box stays silent; the note inside the window is the only report of
    // a failed opener.
    QCOMPARE(messages.events(), QStringList());
    // The check that follows polls, as the window may be deleted only once the event loop runs.
    window->close();
    // It goes when it is closed.
    QTRY_VERIFY(!parent.findChild<QDialog *>(QStringLiteral("helpWindow")));
}

void TestDialogs::helpFileMissing()
{
    RecordingMessageBox messages;
    int opened = 0;
    // The comma expression counts the call and then answers true, as an opener that succeeded
    // would.
    HelpViewer viewer(messages, [&opened](const QUrl &) { return ++opened, true; });
    viewer.showHelp(m_dir.filePath(QStringLiteral("none.html")), nullptr);
    QCOMPARE(opened, 0);
    // Two events in a fixed order: the beep, then the message that names the file.
    QCOMPARE(messages.events().size(), 2);
    QCOMPARE(messages.events().first(), QStringLiteral("beep exclamation"));
    QVERIFY(messages.events().last().contains(QLatin1String("none.html")));
}

void TestDialogs::fileDialogs_data()
{
    QTest::addColumn<QString>("which");
    // The accept mode travels as an int and is turned back into one for the comparison.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("confirmOverwrite");
    QTest::newRow("save list") << QStringLiteral("saveList") << int(QFileDialog::AcceptSave)
                               << QStringLiteral("hxl") << QStringLiteral("Hollerix list (*.hxl)") << true;
    QTest::newRow("load list") << QStringLiteral("openList") << int(QFileDialog::AcceptOpen)
                               << QStringLiteral("hxl") << QStringLiteral("Hollerix list (*.hxl)") << true;
    QTest::newRow("sound") << QStringLiteral("openSound") << int(QFileDialog::AcceptOpen) << QStringLiteral("wav")
                           << QStringLiteral("Sounds (*.wav)") << true;
    // The only row without a question before overwriting, so here the dialog must carry
    // DontConfirmOverwrite.
    QTest::newRow("log") << QStringLiteral("saveLog") << int(QFileDialog::AcceptSave) << QStringLiteral("log")
                         << QStringLiteral("Log (*.log)") << false;
}

void TestDialogs::fileDialogs()
{
    QFETCH(QString, which);
    QFETCH(int, mode);
    QFETCH(QString, suffix);
    QFETCH(QString, filter);
    QFETCH(bool, confirmOverwrite);
    FileDialogs dialogs;
    const QString chosen = m_dir.filePath(QStringLiteral("chosen"));
    bool seen = false;
    bool cancel = false;
    // Must be called before run(), which blocks until the dialog closes. It reads cancel by
    // reference, so the same code serves the accepting and the cancelling pass.
    auto drive = [&] {
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            seen = dialog != nullptr;
            if (!dialog)
                return;
            QCOMPARE(int(dialog->acceptMode()), mode);
            QCOMPARE(dialog->defaultSuffix(), suffix);
            QCOMPARE(dialog->nameFilters(), QStringList{filter});
            QCOMPARE(dialog->testOption(QFileDialog::DontConfirmOverwrite), !confirmOverwrite);
            // AnyFile also accepts a name that does not exist, which the opening dialogs need
            // here, since no such file is ever made.
            QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
            if (cancel) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(m_dir.path());
            dialog->selectFile(QStringLiteral("chosen"));
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object, directly and not queued.
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
    };
    auto run = [&] {
        QWidget parent;
        if (which == QLatin1String("saveList"))
            return dialogs.saveList(&parent);
        if (which == QLatin1String("openList"))
            return dialogs.openList(&parent);
        if (which == QLatin1String("openSound"))
            return dialogs.openSound(&parent);
        return dialogs.saveLog(&parent);
    };
    drive();
    // A name typed without extension gets the default one.
    QCOMPARE(run(), chosen + QLatin1Char('.') + suffix);
    QVERIFY(seen);
    // The second pass rejects the dialog, and the caller must then get an empty string instead of
    // a path.
    cancel = true;
    drive();
    QCOMPARE(run(), QString());
}

// Lets the enum travel in the QVariants of the data table. It has to stand at global scope and
// before the first column of this type.
Q_DECLARE_METATYPE(ISavePrompt::Answer)

void TestDialogs::savePrompt_data()
{
    QTest::addColumn<QString>("press"); // a button's text, or a key
    QTest::addColumn<ISavePrompt::Answer>("answer");
    QTest::newRow("Save") << QStringLiteral("Save") << ISavePrompt::Answer::Save;
    QTest::newRow("Discard") << QStringLiteral("Discard") << ISavePrompt::Answer::Discard;
    QTest::newRow("Cancel") << QStringLiteral("Cancel") << ISavePrompt::Answer::Cancel;
    QTest::newRow("Escape") << QStringLiteral("Escape") << ISavePrompt::Answer::Cancel;
    QTest::newRow("Enter: Save is the default") << QStringLiteral("Enter") << ISavePrompt::Answer::Save;
}

void TestDialogs::savePrompt()
{
    QFETCH(QString, press);
    QFETCH(ISavePrompt::Answer, answer);
    QWidget parent;
    SavePrompt prompt(&parent);
    bool seen = false;
    // Queued first, since askToSave() returns only after the box has been closed.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        seen = box != nullptr;
        if (!box)
            return;
        QCOMPARE(box->windowTitle(), QStringLiteral("Hollerix"));
        QCOMPARE(box->text(), SavePrompt::question());
        QCOMPARE(box->informativeText(), SavePrompt::explanation());
        QCOMPARE(box->standardButtons(), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        if (press == QLatin1String("Escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (press == QLatin1String("Enter")) {
            // Goes to the box and not to a button, so it is the default button that answers.
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            for (QAbstractButton *b : box->buttons()) {
                // The ampersand marks the shortcut letter, so "&Save" has to match "Save".
                if (b->text().remove(QLatin1Char('&')) == press)
                    b->click();
            }
        }
    });
    QCOMPARE(prompt.askToSave(), answer);
    QVERIFY(seen);
}

// The targets an alert is about stand under its text, each on its line and
// as they are: an address that looks like markup is not taken for it.
void TestDialogs::detailedMessage()
{
    QWidget parent;
    MessageBoxUi messages(&parent);
    // Holds markup, a line break and two targets, so it would look different if it were read as
    // rich text.
    const QString details = QStringLiteral("<b>bold</b> (port 80)\n127.0.0.1 (ICMP)");
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        seen = box != nullptr;
        if (!box)
            return;
        QCOMPARE(box->windowTitle(), QStringLiteral("Hollerix"));
        QCOMPARE(box->text(), QStringLiteral("One or more connection failed!"));
        QCOMPARE(box->informativeText(), details);
        // This is the name Qt itself gives the label inside QMessageBox, not a public interface;
        // should a Qt version change it, the check below fails first.
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(label);
        // Under Qt's automatic detection the <b> would turn the text into rich text and the tags
        // would vanish.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(box->icon(), QMessageBox::Information);
        box->accept();
    });
    messages.showDetailedMessage(MessageIcon::Information, QStringLiteral("One or more connection failed!"), details);
    QVERIFY(seen);
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
