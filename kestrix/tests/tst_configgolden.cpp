#include "config/ConfigFile.h"
#include "core/MainWindowModel.h"
#include "core/TrackerState.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Kestrix.INI files read and written back, compared byte for byte with
// what the program wrote for them when they were recorded. Each input in
// golden/ini has its expected output beside it; a mismatch leaves the bytes
// written in the test's directory as <name>.actual, for cmp.
//
// KESTRIX_GOLDEN_RECORD=1 records the expected outputs anew instead.

namespace {

const QString GoldenDirectory = QStringLiteral(KX_GOLDEN_INI_DIR);
// A short key, so that the passwords in the inputs can be made by hand.
const QByteArray TestKey = QByteArrayLiteral("0123456789");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class TestConfigGolden : public QObject
{
    Q_OBJECT
private slots:
    void readThenWrittenBack_data();
    void readThenWrittenBack();
};

void TestConfigGolden::readThenWrittenBack_data()
{
    QTest::addColumn<QString>("name");
    const QStringList inputs = QDir(GoldenDirectory).entryList({QStringLiteral("*.INI")}, QDir::Files, QDir::Name);
    QVERIFY(!inputs.isEmpty());
    for (const QString &input : inputs) {
        const QString name = input.chopped(4);
        QTest::newRow(qPrintable(name)) << name;
    }
}

void TestConfigGolden::readThenWrittenBack()
{
    QFETCH(QString, name);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString file = directory.filePath(ConfigFile::FileName);
    QVERIFY(writeAll(file, readAll(GoldenDirectory + QLatin1Char('/') + name + QStringLiteral(".INI"))));

    TrackerSettings settings;
    SlotTable<LinkProfile> links;
    SlotTable<MailboxProfile> mailboxes;
    MainWindowModel window;
    TrackerState state;
    state.ConfigDirectory = directory.path();
    ConfigFile config(settings, links, mailboxes, window, state, TestKey);
    config.ReadConfiguration();
    QVERIFY(config.SaveConfiguration());
    const QByteArray written = readAll(file);

    const QString expectedPath = GoldenDirectory + QLatin1Char('/') + name + QStringLiteral(".expected");
    if (qEnvironmentVariableIntValue("KESTRIX_GOLDEN_RECORD") == 1) {
        QVERIFY(writeAll(expectedPath, written));
        return;
    }
    const QByteArray expected = readAll(expectedPath);
    QVERIFY2(!expected.isEmpty(), qPrintable(expectedPath + QStringLiteral(" is missing")));
    if (written != expected)
        writeAll(name + QStringLiteral(".actual"), written);
    QCOMPARE(written, expected);
}

QTEST_GUILESS_MAIN(TestConfigGolden)
#include "tst_configgolden.moc"
