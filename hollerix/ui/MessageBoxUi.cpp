#include "MessageBoxUi.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

void MessageBoxUi::beep(MessageIcon)
{
    QApplication::beep();
}

void MessageBoxUi::showMessage(MessageIcon icon, const QString &text)
{
    showDetailedMessage(icon, text, QString());
}

void MessageBoxUi::showDetailedMessage(MessageIcon icon, const QString &text, const QString &details)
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
    if (!details.isEmpty()) {
        box.setInformativeText(details);
        // Addresses are shown as they are, never taken for markup.
        if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    box.exec();
}
