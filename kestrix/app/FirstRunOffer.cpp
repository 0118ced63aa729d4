#include "FirstRunOffer.h"

#include "CommandLine.h"
#include "DemoDirectory.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

bool FirstRunOffer::wanted(const QCommandLineParser &parser)
{
    return parser.isSet(QStringLiteral("first-run")) && !parser.isSet(KestrixOptions::dir())
        && !parser.isSet(KestrixOptions::configHome()) && !parser.isSet(KestrixOptions::demo())
        && !QFileInfo::exists(QStringLiteral("Kestrix.INI"));
}

FirstRunOffer::Choice FirstRunOffer::ask(QWidget *parent)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Kestrix"),
                    QStringLiteral("There is no Kestrix.INI in %1 yet, so Kestrix has nothing to do.\n\n"
                                   "The demo publishes the sample page with this machine's address into a folder "
                                   "of its own (%2), within seconds and without leaving the machine. Or set up a "
                                   "first link of your own (Setup \u2192 Connection).")
                        .arg(QDir::toNativeSeparators(QDir::currentPath()), DemoDirectory::path()),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("firstRunOffer"));
    QPushButton *demo = box.addButton(QStringLiteral("Start the &demo"), QMessageBox::AcceptRole);
    demo->setObjectName(QStringLiteral("demo"));
    QPushButton *link = box.addButton(QStringLiteral("Set up a &link"), QMessageBox::ActionRole);
    link->setObjectName(QStringLiteral("link"));
    box.addButton(QMessageBox::Close)->setObjectName(QStringLiteral("close"));
    box.setDefaultButton(demo);
    box.exec();
    if (box.clickedButton() == demo)
        return Choice::Demo;
    if (box.clickedButton() == link)
        return Choice::SetUpALink;
    return Choice::AsUsual;
}
