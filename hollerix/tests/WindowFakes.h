#pragma once

#include "MonitorFakes.h"
#include "RecordingMessageBox.h"

#include "engine/CItemList.h"
#include "engine/ListArchive.h"
#include "ui/CMonitorDlg.h"
#include "ui/IFileDialogs.h"
#include "ui/IHelpViewer.h"
#include "ui/ISavePrompt.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// File dialogs that answer with the paths a test queued, and record which
// dialog was asked for.
class FakeFileDialogs final : public IFileDialogs
{
public:
    QStringList asked;
    QStringList answers; // taken from the front; empty: cancelled

    QString saveList(QWidget *) override { return answer(QStringLiteral("saveList")); }
    QString openList(QWidget *) override { return answer(QStringLiteral("openList")); }
    QString openSound(QWidget *) override { return answer(QStringLiteral("openSound")); }
    QString saveLog(QWidget *) override { return answer(QStringLiteral("saveLog")); }

private:
    QString answer(const QString &dialog)
    {
        asked << dialog;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

class RecordingHelp final : public IHelpViewer
{
public:
    QStringList shown;
    void showHelp(const QString &path, QWidget *) override { shown << path; }
};

// Answers the question whether to save before closing with the answers a
// test queued, and records it as "ask to save".
class ScriptedSavePrompt final : public ISavePrompt
{
public:
    explicit ScriptedSavePrompt(QStringList *events)
        : m_events(events)
    {
    }

    // Taken from the front; none left: Discard, so that a window closes as
    // it did before it asked.
    QList<Answer> answers;
    // Runs while the question is up, before it is answered.
    std::function<void()> onAsk;

    Answer askToSave() override
    {
        m_events->append(QStringLiteral("ask to save"));
        if (onAsk)
            onAsk();
        return answers.isEmpty() ? Answer::Discard : answers.takeFirst();
    }

private:
    QStringList *m_events;
};

// A step timer for a progress window that forwards to a virtual timer the
// test keeps, so it can still be looked at after the window is gone.
class ForwardingTimer final : public IPeriodTimer
{
public:
    explicit ForwardingTimer(VirtualTimer &target)
        : m_target(target)
    {
    }
    void setHandler(Handler handler) override { m_target.setHandler(std::move(handler)); }
    quint32 setTimer(quint64 intervalMs) override { return m_target.setTimer(intervalMs); }
    void killTimer(quint32 id) override { m_target.killTimer(id); }

private:
    VirtualTimer &m_target;
};

// A main window on fakes: virtual period and progress timers, recorded
// messages, sounds, commands, file dialogs and help, a scriptable probe and
// a scripted question whether to save.
struct WindowFixture
{
    QStringList events;
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    VirtualTimer timer{&events};
    VirtualTimer progressTimer;
    RecordingMessageBox messages{&events};
    RecordingSound sound{&events};
    RecordingCommand command{&events};
    FakeFileDialogs files;
    RecordingHelp help;
    ScriptedSavePrompt savePrompt{&events};
    std::unique_ptr<CMonitorDlg> window = std::make_unique<CMonitorDlg>(CMonitorDlg::Services{
        &messages, &timer, &sound, &command, probe, &files, &help,
        [this] { return std::make_unique<ForwardingTimer>(progressTimer); }, &savePrompt});

    CMonitorDlg &w() { return *window; }
    CItemList &list() { return window->monitor().list(); }

    QStringList messageEvents() const
    {
        QStringList result;
        for (const QString &e : events) {
            if (e.startsWith(QLatin1String("message")) || e.startsWith(QLatin1String("beep")))
                result << e;
        }
        return result;
    }
};

inline CItem makeTarget(qint32 kind, const QByteArray &address, qint32 port = 80, qint32 lastOk = 0)
{
    CItem item;
    item.m_nKind = kind;
    item.m_strAddress = address;
    item.m_nPort = port;
    item.m_bLastOk = lastOk;
    return item;
}

inline QString writeListFile(const QTemporaryDir &dir, const QString &name, const CItemList &list)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(*ListArchive::write(list));
    return path;
}
