#pragma once

#include "CItemList.h"
#include "ListFile.h"

#include <QString>

class IMessageBox;

// The list the window shows and edits: the current CItemList (one object for
// the document's whole life, so the monitor can hold on to it), the file it
// was last loaded from or saved to, whether it differs from what that file
// got, and the window's copy of each setting. The window only shows these
// and forwards the user's edits.
class ListDocument
{
public:
    // The window's copy of each setting, as its controls show it: texts
    // decoded for display (see ByteText), numbers and flags as the list
    // holds them. A copy may run ahead of the list: reading the controls
    // fills every copy, and only the setting the user changed is taken.
    struct Fields
    {
        qint32 m_bStartAutomatically = 0;
        qint32 m_nPeriod = 15;
        QString m_strSoundFile;
        qint32 m_bPopupAlert = 1;
        QString m_strExecuteCommand;
        qint32 m_nLogMode = CItemList::logNever;
        QString m_strLogFile;
        qint32 m_nAlertAfter = 1;
        qint32 m_bNotifyRecovery = 0;
        qint32 m_nClearAfter = 1;
        qint32 m_nProbesInFlight = 1;
        qint32 m_bLogRtt = 0;
    };

    // The settings whose copy is taken into the list on its own.
    enum class Setting {
        StartAutomatically,
        Period,
        PopupAlert,
        ExecuteCommand,
    };

    // A new list, unchanged; its copies of the settings are the list's.
    explicit ListDocument(IMessageBox &messages);

    CItemList &list() { return m_list; }
    const CItemList &list() const { return m_list; }
    // The file last loaded or saved; empty for a new list.
    const QString &path() const { return m_path; }

    Fields &fields() { return m_fields; }
    const Fields &fields() const { return m_fields; }
    // Every copy from the list, as after a load.
    void copyFieldsFromList();
    // The copy of one setting into the list.
    void take(Setting setting);
    // A setting changed at once in the copy and in the list.
    void setSoundFile(const QString &path);
    void setLogFile(const QString &path);
    void setAlertAfter(qint32 failures);
    void setNotifyRecovery(qint32 on);
    void setClearAfter(qint32 answers);
    void setProbesInFlight(qint32 count);
    void setLogRtt(qint32 on);

    // Loads the list file at path; when a list was read it becomes the
    // current one and is the list as last loaded. The copies come from the
    // (new or unchanged) list, except after a format error, which abandons
    // the load as a whole. Failures have been shown.
    ListFile::LoadResult load(const QString &path);
    // The load of the list the program starts with: what killed saves of it
    // left beside it goes first.
    ListFile::LoadResult loadAtStart(const QString &path);
    // Saves the list to path (removing what killed saves of it left there).
    // False, with the message shown, when the save failed; the list
    // counts as changed still then.
    bool save(const QString &path);

    // The list or its settings differ from what was last loaded or saved (a
    // new document: from a new list).
    bool isChanged() const { return m_list.contentDigest() != m_savedDigest; }

private:
    IMessageBox &m_messages;
    CItemList m_list;
    // The fingerprint of the list as last loaded or saved: a copy of a
    // large list would cost the window as much again as the list.
    QByteArray m_savedDigest;
    QString m_path;
    Fields m_fields;
};
