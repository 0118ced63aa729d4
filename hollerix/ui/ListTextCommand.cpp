#include "ListTextCommand.h"

#include "engine/CItemList.h"
#include "engine/FileDescriptor.h"
#include "engine/IMessageBox.h"
#include "engine/ListFile.h"
#include "engine/ListText.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

class StderrMessages final : public IMessageBox
{
public:
    void beep(MessageIcon) override {}
    void showMessage(MessageIcon, const QString &text) override
    {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
};

// Far above the text of the largest list a list file may hold.
constexpr qint64 maxTextSize = qint64(512) * 1024 * 1024;

// The whole file, or standard input for "-"; the errno on failure.
int readAll(const QString &path, QByteArray &out)
{
    FileDescriptor own;
    int fd = STDIN_FILENO;
    if (path != QLatin1String("-")) {
        own.reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
        if (!own.isValid())
            return errno;
        fd = own.get();
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        if (out.size() + n > maxTextSize)
            return EFBIG;
        out.append(buffer, qsizetype(n));
    }
}

} // namespace

int ListTextCommand::exportList(const QString &listPath)
{
    StderrMessages messages;
    auto list = std::make_unique<CItemList>();
    const auto loaded = ListFile::LoadList(listPath, list, messages);
    if (loaded == ListFile::LoadResult::OpenFailed || loaded == ListFile::LoadResult::FormatError)
        return 2;
    const QByteArray text = ListText::exportList(*list);
    if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size())
        || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "hollerix: writing the text failed: %s\n", std::strerror(errno));
        return 2;
    }
    return 0;
}

int ListTextCommand::importList(const QString &textPath, const QString &listPath)
{
    QByteArray text;
    if (const int error = readAll(textPath, text)) {
        std::fprintf(stderr, "hollerix: reading %s failed: %s\n", textPath.toLocal8Bit().constData(),
                     std::strerror(error));
        return 2;
    }
    const ListText::ImportResult imported = ListText::importList(text);
    if (!imported.list) {
        std::fprintf(stderr, "hollerix: %s:%d: %s\n", textPath.toLocal8Bit().constData(), imported.line,
                     imported.error.toLocal8Bit().constData());
        return 2;
    }
    StderrMessages messages;
    return ListFile::SaveList(*imported.list, listPath, messages) ? 0 : 2;
}

QString ListTextCommand::usage()
{
    return QStringLiteral(
        "Usage: hollerix --export FILE\n"
        "       hollerix --import TEXT OUT.hxl\n"
        "--export prints the list file FILE as text on standard output: the settings as\n"
        "key = value, then one target a line. --import writes the list file OUT.hxl from\n"
        "such a text (TEXT \"-\": standard input). Exported and imported again, a list\n"
        "gives the same list file byte for byte. Neither needs a display.\n");
}
