#pragma once

#include "engine/IMessageBox.h"

#include <QStringList>

#include <functional>

// Records beeps and messages, in order, as "beep <icon>" and
// "message <icon>: <text>".
class RecordingMessageBox final : public IMessageBox
{
public:
    explicit RecordingMessageBox(QStringList *events = nullptr)
        : m_events(events ? events : &m_own)
    {
    }

    static QString iconName(MessageIcon icon)
    {
        switch (icon) {
        case MessageIcon::Information:
            return QStringLiteral("information");
        case MessageIcon::Exclamation:
            return QStringLiteral("exclamation");
        case MessageIcon::Stop:
            return QStringLiteral("stop");
        }
        return {};
    }

    void beep(MessageIcon icon) override { m_events->append(QStringLiteral("beep ") + iconName(icon)); }
    void showMessage(MessageIcon icon, const QString &text) override
    {
        m_events->append(QStringLiteral("message ") + iconName(icon) + QStringLiteral(": ") + text);
        if (onShow)
            onShow();
    }

    // Recorded as showMessage() records the text; the details go to details.
    void showDetailedMessage(MessageIcon icon, const QString &text, const QString &more) override
    {
        details << more;
        showMessage(icon, text);
    }

    const QStringList &events() const { return *m_events; }
    // The details of each detailed message, in order.
    QStringList details;

    // Runs while the message is "open", before it is dismissed.
    std::function<void()> onShow;

private:
    QStringList m_own;
    QStringList *m_events;
};
