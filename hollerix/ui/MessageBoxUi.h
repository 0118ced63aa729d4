#pragma once

#include "engine/IMessageBox.h"

class QWidget;

// Message boxes captioned "Hollerix", with the system beep.
class MessageBoxUi final : public IMessageBox
{
public:
    explicit MessageBoxUi(QWidget *parent = nullptr)
        : m_parent(parent)
    {
    }
    void beep(MessageIcon icon) override;
    void showMessage(MessageIcon icon, const QString &text) override;
    // The details stand under the text, as the box's informative text.
    void showDetailedMessage(MessageIcon icon, const QString &text, const QString &details) override;

private:
    QWidget *m_parent;
};
