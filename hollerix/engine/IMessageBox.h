#pragma once

#include <QString>

enum class MessageIcon {
    Information,
    Exclamation,
    Stop,
};

// The program's message boxes. The window shows them captioned with the
// program's name; tests record them.
class IMessageBox
{
public:
    virtual ~IMessageBox() = default;
    // The system beep of the given type.
    virtual void beep(MessageIcon icon) = 0;
    // Shows the message with an OK button and returns when it is dismissed.
    virtual void showMessage(MessageIcon icon, const QString &text) = 0;
    // The same with more text under the message (what an alert is about);
    // where there is no room for it apart, it follows after a blank line.
    virtual void showDetailedMessage(MessageIcon icon, const QString &text, const QString &details)
    {
        showMessage(icon, details.isEmpty() ? text : text + QStringLiteral("\n\n") + details);
    }
};
