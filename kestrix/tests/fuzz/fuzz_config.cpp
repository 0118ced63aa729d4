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
    Tracker second(dir.path());
    second.config.ReadConfiguration();
    FUZZ_CHECK(second.config.SaveConfiguration());
    const QByteArray again = readAll(path);
    if (again != saved) {
        std::fprintf(stderr, "saved:\n%s\nread and saved again:\n%s\n", saved.constData(), again.constData());
        std::abort();
    }
    return 0;
}
