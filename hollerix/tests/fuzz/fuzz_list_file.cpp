// libFuzzer target for the list file as the program opens it: the bytes are
// written to a file and loaded through ListFile::LoadList (the file source,
// its reads in pieces, the program's messages). Inputs run to 1 MiB, so
// long strings and long lists are read too. What loads saves, through
// ListFile::SaveList, to bytes that load to the same list.
#include "engine/IMessageBox.h"
#include "engine/ListArchive.h"
#include "engine/ListFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

class SilentMessages final : public IMessageBox
{
public:
    void beep(MessageIcon) override {}
    void showMessage(MessageIcon, const QString &) override { ++shown; }
    int shown = 0;
};

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/fuzz-list-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("list.hxl"));
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "input written");
        check(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size), "input written");
    }
    SilentMessages messages;
    std::unique_ptr<CItemList> current;
    const auto result = ListFile::LoadList(path, current, messages);
    if (result != ListFile::LoadResult::Loaded) {
        check(!current, "a list that did not load is not taken");
        check(result == ListFile::LoadResult::NothingRead || messages.shown == 1, "a failed load is told once");
        return 0;
    }
    check(current != nullptr && messages.shown == 0, "a loaded list, nothing said");

    const QString again = dir.filePath(QStringLiteral("again.hxl"));
    check(ListFile::SaveList(*current, again, messages), "what loaded saves");
    std::unique_ptr<CItemList> reread;
    check(ListFile::LoadList(again, reread, messages) == ListFile::LoadResult::Loaded, "what was saved loads");
    check(reread->sameContent(*current), "what was saved loads to the same list");
    // The bytes saved are the writer's bytes of that list.
    QFile saved(again);
    check(saved.open(QIODevice::ReadOnly), "saved file opens");
    check(saved.readAll() == *ListArchive::write(*current), "saved bytes are the list's bytes");
    return 0;
}
