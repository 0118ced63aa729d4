/*
 * Checks how CommandLine reads an argument list, both as a request to the program and as the path
 * of a list to open. Qt Test runs request() once for each row that request_data() adds, and each
 * run parses the row's arguments and compares action, check path and error text with the other
 * columns. A path meant for the window does not show in these rows, where checkPath stays empty,
 * so listPath() has a test of its own. The first element of each list is the program's name, and
 * the real arguments start at the second.
 */
#include "ui/CommandLine.h"

#include <QtTest>

// What the command line asks for, told before any window exists.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void request_data();
    void request();
    void endOfOptionsIsNotPartOfThePath();
};

using Action = CommandLine::Request::Action;
// Lets addColumn() and QFETCH carry the enum as a cell type. It has to stand at namespace scope
// and before request_data(), which uses it first.
Q_DECLARE_METATYPE(CommandLine::Request::Action)

void TestCommandLine::request_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("checkPath");
    // A fragment the error text must contain, not the whole message. It stays empty in rows that
    // expect no error.
    QTest::addColumn<QString>("errorMentions");

    QTest::newRow("nothing: the window") << QStringList{"hollerix"} << Action::Window << QString() << QString();
    QTest::newRow("a path: the window") << QStringList{"hollerix", "/tmp/a.hxl"} << Action::Window << QString()
                                        << QString();
    QTest::newRow("--help") << QStringList{"hollerix", "--help"} << Action::Help << QString() << QString();
    QTest::newRow("-h") << QStringList{"hollerix", "-h"} << Action::Help << QString() << QString();
    QTest::newRow("--version") << QStringList{"hollerix", "--version"} << Action::Version << QString() << QString();
    QTest::newRow("-v") << QStringList{"hollerix", "-v"} << Action::Version << QString() << QString();
    QTest::newRow("--check FILE") << QStringList{"hollerix", "--check", "/tmp/a.hxl"} << Action::Check
                                  << QStringLiteral("/tmp/a.hxl") << QString();
    // A path with a space that the shell has split comes back with one space between the pieces:
    // "/tmp/my" and "list.hxl" give "/tmp/my list.hxl".
    QTest::newRow("--check, the rest joined") << QStringList{"hollerix", "--check", "/tmp/my", "list.hxl"}
                                              << Action::Check << QStringLiteral("/tmp/my list.hxl") << QString();
    // What follows --check is its path even when it spells another option, so the action must not
    // turn into Help.
    QTest::newRow("--check, a path like an option") << QStringList{"hollerix", "--check", "--help"} << Action::Check
                                                    << QStringLiteral("--help") << QString();
    QTest::newRow("--check without a file") << QStringList{"hollerix", "--check"} << Action::Error << QString()
                                            << QStringLiteral("--check");
    QTest::newRow("unknown long option") << QStringList{"hollerix", "--frob", "a.hxl"} << Action::Error << QString()
                                         << QStringLiteral("--frob");
    QTest::newRow("unknown short option") << QStringList{"hollerix", "-x"} << Action::Error << QString()
                                          << QStringLiteral("-x");
    // "offscreen" has to be skipped as the value of -platform. Taken for a path, it would end the
    // options, and --help behind it would give Window instead of Help.
    QTest::newRow("Qt option and its value, then --help")
        << QStringList{"hollerix", "-platform", "offscreen", "--help"} << Action::Help << QString() << QString();
    // Here the value is part of the same argument, so nothing more may be skipped, or --check
    // itself would be lost.
    QTest::newRow("Qt option with its value attached, then --check")
        << QStringList{"hollerix", "-style=fusion", "--check", "a.hxl"} << Action::Check << QStringLiteral("a.hxl")
        << QString();
    QTest::newRow("Qt flag with two dashes, then a path") << QStringList{"hollerix", "--reverse", "a.hxl"}
                                                          << Action::Window << QString() << QString();
    QTest::newRow("after the path nothing is an option") << QStringList{"hollerix", "a.hxl", "--help"}
                                                         << Action::Window << QString() << QString();
    // Without the "--" a name that starts with a dash would be an error, as "-x" is above.
    QTest::newRow("-- ends the options") << QStringList{"hollerix", "--", "-odd.hxl"} << Action::Window << QString()
                                         << QString();
    QTest::newRow("a lone dash is a path") << QStringList{"hollerix", "-"} << Action::Window << QString()
                                           << QString();
}

void TestCommandLine::request()
{
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(QString, checkPath);
    QFETCH(QString, errorMentions);
    const CommandLine::Request request = CommandLine::parse(arguments);
    QCOMPARE(request.action, action);
    QCOMPARE(request.checkPath, checkPath);
    // Error rows compare only the fragment, so the wording around it is free to change. In other
    // rows the error has to be empty.
    if (action == Action::Error)
        QVERIFY2(request.error.contains(errorMentions), qPrintable(request.error));
    else
        QCOMPARE(request.error, QString());
}

void TestCommandLine::endOfOptionsIsNotPartOfThePath()
{
    QCOMPARE(CommandLine::listPath({"hollerix", "--", "-odd", "name.hxl"}), std::optional<QString>("-odd name.hxl"));
    // No path at all is an empty optional, which differs from an optional that holds an empty
    // string.
    QCOMPARE(CommandLine::listPath({"hollerix", "--"}), std::optional<QString>());
    // Only a first "--" ends the options; a later one is part of the path.
    QCOMPARE(CommandLine::listPath({"hollerix", "a", "--", "b"}), std::optional<QString>("a -- b"));
}

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
