// What Save List does once the file dialog has answered: loads the list at
// FROM as the window would hold it, and saves it to TO through
// ListFile::SaveList, the program's own save. The message the user would
// see goes to standard error. For scripts/data-safety.sh, which kills it at
// chosen points of the save.
//
//   hollerix_save_list FROM TO     exit 0 when saved, 1 when the save failed
//
// With HOLLERIX_SAVE_PAUSE set, it stops itself (SIGSTOP) once the list is
// loaded, right before the save, so that a tracer attached then and the
// SIGCONT after it see the save's system calls and nothing before them.
#include "engine/IMessageBox.h"
#include "engine/ListFile.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdlib>

namespace {
class StderrMessages final : public IMessageBox
{
public:
    void beep(MessageIcon) override {}
    void showMessage(MessageIcon, const QString &text) override { QTextStream(stderr) << "message: " << text << "\n"; }
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: hollerix_save_list FROM TO\n";
        return 2;
    }
    StderrMessages messages;
    std::unique_ptr<CItemList> list;
    if (ListFile::LoadList(args[1], list, messages) != ListFile::LoadResult::Loaded)
        return 2;
    if (std::getenv("HOLLERIX_SAVE_PAUSE"))
        std::raise(SIGSTOP);
    return ListFile::SaveList(*list, args[2], messages) ? 0 : 1;
}
