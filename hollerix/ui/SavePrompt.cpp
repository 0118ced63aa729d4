#include "SavePrompt.h"

#include <QMessageBox>

QString SavePrompt::question()
{
    return QStringLiteral("Save the changes to the list before closing?");
}

QString SavePrompt::explanation()
{
    return QStringLiteral("The targets or settings have changed since the list was last loaded or saved.");
}

ISavePrompt::Answer SavePrompt::askToSave()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Hollerix"), question(),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, m_parent);
    box.setInformativeText(explanation());
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return Answer::Save;
    case QMessageBox::Discard:
        return Answer::Discard;
    default:
        return Answer::Cancel;
    }
}
