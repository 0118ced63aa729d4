#include "AboutBox.h"

#include "Pictures.h"

#include <QMessageBox>

void showAboutBox(QWidget *parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("About Kestrix"));
    box.setIconPixmap(programIcon().pixmap(48, 48));
    box.setText(QStringLiteral("<b>Kestrix Version %1</b>").arg(QStringLiteral(KESTRIX_VERSION)));
    box.setInformativeText(QStringLiteral(
        "Dynamic IP address tracker, POP checker, and clock synchronizer.<br><br>"
        "Publishes this machine's address to your web pages over FTP, checks your "
        "POP3 mailboxes and sets the clock from an RFC 868 time server.<br><br>"
        "Comments and bug reports: see the project's README."));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
