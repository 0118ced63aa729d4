#include "CMonitorDlg.h"
#include "CheckCommand.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

// The rest of the command line as one text, the way the program has always
// taken it: all arguments joined by single blanks, nothing stripped.
QString joinArguments(int argc, char *argv[], int first)
{
    QStringList parts;
    for (int i = first; i < argc; ++i)
        parts << QString::fromLocal8Bit(argv[i]);
    return parts.join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], "--check") == 0) {
        if (argc < 3) {
            std::fprintf(stderr, "usage: hollerix --check FILE\n");
            return 2;
        }
        QCoreApplication app(argc, argv);
        return CheckCommand::run(joinArguments(argc, argv, 2));
    }

    QApplication app(argc, argv);
    CMonitorDlg window;
    window.show();
    if (argc >= 2)
        window.loadFromCommandLine(joinArguments(argc, argv, 1));
    return app.exec();
}
