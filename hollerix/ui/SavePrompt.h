#pragma once

#include "ISavePrompt.h"

#include <QString>

class QWidget;

// The question as a message box captioned "Hollerix" with Save, Discard and
// Cancel; Escape and the box's close button cancel.
class SavePrompt final : public ISavePrompt
{
public:
    explicit SavePrompt(QWidget *parent = nullptr)
        : m_parent(parent)
    {
    }
    Answer askToSave() override;

    static QString question();
    static QString explanation();

private:
    QWidget *m_parent;
};
