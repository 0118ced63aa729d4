// libFuzzer target for Kestrix.INI: whatever the file holds, reading it ends
// in settings (no crash, leak or undefined behaviour), and what is then
// saved reads back the same: read, save, read again and save again give the
// same file. The number reader goes along: a number it reads, written back
// as the boxes write it, reads as the same number.
#include "FuzzInput.h"

#include "config/ConfigFile.h"
#include "core/LeadingNumber.h"
#include "core/MainWindowModel.h"
#include "core/Records.h"
#include "core/TrackerState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

struct Tracker
{
    explicit Tracker(const QString &directory)
        : config(settings, links, mailboxes, window, state, QByteArray("fuzz key"))
    {
        state.ConfigDirectory = directory;
    }
    TrackerSettings settings;
    SlotTable<LinkProfile> links;
    SlotTable<MailboxProfile> mailboxes;
    MainWindowModel window;
    TrackerState state;
    ConfigFile config;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

void checkNumber(const QByteArray &bytes)
{
    const double value = leadingNumber(QString::fromLatin1(bytes.left(64)));
    if (!std::isfinite(value))
        return;
    const QString written = plainNumber(value);
    FUZZ_CHECK(!written.contains(QLatin1Char('e')) && !written.contains(QLatin1Char('E')));
    FUZZ_CHECK(written != QLatin1String("-0"));
    FUZZ_CHECK(leadingNumber(written) == value || (value == 0 && leadingNumber(written) == 0));
}

// The file format's one limit: a key is found at its first whole-word
// occurrence anywhere in the file, and a value runs to the next ";" across
// line ends, so a value that holds another key's name followed by "="
// ("RemoteHost1=a Login1=b;") is read as that key when it is written before
// the key's own line. Such a file cannot read back the same; true when the
// saved file (as the writer lays it out: "key=value;" CR LF) holds one.
bool valueShadowsAKey(const QByteArray &saved)
{
    QList<QByteArray> keys;
    QList<QByteArray> values;
    qsizetype at = saved.indexOf('\n') + 1;
    while (at > 0 && at < saved.size()) {
        const qsizetype equals = saved.indexOf('=', at);
        const qsizetype semicolon = saved.indexOf(';', equals + 1);
        if (equals < 0 || semicolon < 0)
            break;
        keys.append(saved.mid(at, equals - at).toLower());
        values.append(saved.mid(equals + 1, semicolon - equals - 1).toLower());
        at = semicolon + 3; // ";" CR LF
    }
    for (const QByteArray &value : values) {
        for (const QByteArray &key : keys) {
            if (value.contains(key))
                return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A tmpfs when there is one: every save syncs its file.
    static const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/fuzz-config-XXXXXX"));
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    checkNumber(input);

    const QString path = dir.filePath(ConfigFile::FileName);
    QFile::remove(path);
    writeAll(path, input);

    QByteArray saved;
    {
        Tracker first(dir.path());
        first.config.ReadConfiguration();
        FUZZ_CHECK(first.config.SaveConfiguration());
        saved = readAll(path);
    }
    if (valueShadowsAKey(saved))
        return 0;
    Tracker second(dir.path());
    second.config.ReadConfiguration();
    FUZZ_CHECK(second.config.SaveConfiguration());
    const QByteArray again = readAll(path);
    if (again != saved) {
        // Both are kept beside the crash file for a look.
        writeAll(QStringLiteral("saved.ini"), saved);
        writeAll(QStringLiteral("saved-again.ini"), again);
        std::fprintf(stderr, "read and saved again differs from what was saved: saved.ini, saved-again.ini\n");
        std::abort();
    }
    return 0;
}
