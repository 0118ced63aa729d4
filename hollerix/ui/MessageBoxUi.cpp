#include "MessageBoxUi.h"

#include <QApplication>
#include <QMessageBox>

void MessageBoxUi::beep(MessageIcon)
{
    QApplication::beep();
}

void MessageBoxUi::showMessage(MessageIcon icon, const QString &text)
{
    QMessageBox::Icon boxIcon = QMessageBox::Information;
    switch (icon) {
    case MessageIcon::Information:
        boxIcon = QMessageBox::Information;
        break;
    case MessageIcon::Exclamation:
        boxIcon = QMessageBox::Warning;
        break;
    case MessageIcon::Stop:
        boxIcon = QMessageBox::Critical;
        break;
    }
    QMessageBox box(boxIcon, QStringLiteral("Hollerix"), text, QMessageBox::Ok, m_parent);
    box.exec();
}
