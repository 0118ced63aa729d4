/*
 * Two data-driven tests. The first builds a command line and a temporary working directory for
 * each row and compares the answer of FirstRunOffer::wanted() with the expected one, without
 * opening a window. The second runs the real dialog through ask(), presses one button in it by
 * object name and checks which choice comes back. Each row starts afresh, so the rows do not
 * depend on their order.
 */
#include "app/CommandLine.h"
#include "app/FirstRunOffer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The run command's first start in a directory without settings: when the
// window offers the demo or a first link, and what each answer is.
class TestFirstRunOffer : public QObject
{
    Q_OBJECT
private slots:
    void offeredOnlyWithoutSettings_data();
    void offeredOnlyWithoutSettings();
    void eachButtonIsItsChoice_data();
    void eachButtonIsItsChoice();
};

void TestFirstRunOffer::offeredOnlyWithoutSettings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("iniThere");
    QTest::addColumn<bool>("offered");
    QTest::newRow("--first-run, no Kestrix.INI") << QStringList{"--first-run"} << false << true;
    QTest::newRow("--first-run, a Kestrix.INI") << QStringList{"--first-run"} << true << false;
    QTest::newRow("no --first-run") << QStringList() << false << false;
    QTest::newRow("--demo named") << QStringList{"--first-run", "--demo"} << false << false;
    QTest::newRow("--config-home named") << QStringList{"--first-run", "--config-home"} << false << false;
    QTest::newRow("--dir named") << QStringList{"--first-run", "--dir", "/tmp"} << false << false;
}

void TestFirstRunOffer::offeredOnlyWithoutSettings()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, iniThere);
    QFETCH(bool, offered);
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // The file below is created by its bare name, so the change of directory has to come first. It
    // is undone before the comparison, because a failed QCOMPARE leaves the function at once.
    QDir::setCurrent(dir.path());
    if (iniThere) {
        QFile ini(QStringLiteral("Kestrix.INI"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
    }
    QCommandLineParser parser;
    describeKestrix(parser);
    // parse() returns false on an undeclared option, so this has to stand before it.
    parser.addOption({QStringLiteral("first-run"), QStringLiteral("offer")});
    // The parser skips the first entry as the program's name; without it the row's first option
    // would be lost.
    QVERIFY(parser.parse(QStringList{QStringLiteral("kestrix")} + arguments));
    const bool wanted = FirstRunOffer::wanted(parser);
    QDir::setCurrent(before);
    QCOMPARE(wanted, offered);
}

void TestFirstRunOffer::eachButtonIsItsChoice_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("choice");
    QTest::newRow("Start the demo") << "demo" << int(FirstRunOffer::Choice::Demo);
    QTest::newRow("Set up a link") << "link" << int(FirstRunOffer::Choice::SetUpALink);
    QTest::newRow("Close") << "close" << int(FirstRunOffer::Choice::AsUsual);
}

void TestFirstRunOffer::eachButtonIsItsChoice()
{
    QFETCH(QString, button);
    QFETCH(int, choice);
    QString text;
    // The dialog is modal: its button is pressed from inside its loop.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box && box->objectName() == QLatin1String("firstRunOffer"));
        text = box->text();
        box->findChild<QAbstractButton *>(button)->click();
    });
    // ask() returns only once the click has closed the dialog, so text is filled by the next line.
    QCOMPARE(int(FirstRunOffer::ask()), choice);
    QVERIFY(text.startsWith(QStringLiteral("There is no Kestrix.INI in ")));
}

QTEST_MAIN(TestFirstRunOffer)
#include "tst_firstrunoffer.moc"
