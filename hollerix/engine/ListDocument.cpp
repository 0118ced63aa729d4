#include "ListDocument.h"

#include "common/ByteText.h"

ListDocument::ListDocument(IMessageBox &messages)
    : m_messages(messages)
    , m_savedDigest(m_list.contentDigest())
{
    copyFieldsFromList();
}

void ListDocument::copyFieldsFromList()
{
    m_fields.m_bStartAutomatically = m_list.m_bStartAutomatically;
    m_fields.m_nPeriod = m_list.m_nPeriod;
    // Texts are shown as such and written back as the bytes they were made
    // from (see ByteText).
    m_fields.m_strSoundFile = ByteText::decode(m_list.m_strSoundFile);
    m_fields.m_bPopupAlert = m_list.m_bPopupAlert;
    m_fields.m_strExecuteCommand = ByteText::decode(m_list.m_strExecuteCommand);
    m_fields.m_nLogMode = m_list.m_nLogMode;
    m_fields.m_strLogFile = ByteText::decode(m_list.m_strLogFile);
    m_fields.m_nAlertAfter = m_list.m_nAlertAfter;
    m_fields.m_bNotifyRecovery = m_list.m_bNotifyRecovery;
    m_fields.m_nClearAfter = m_list.m_nClearAfter;
    m_fields.m_nProbesInFlight = m_list.m_nProbesInFlight;
    m_fields.m_bLogRtt = m_list.m_bLogRtt;
}

void ListDocument::take(Setting setting)
{
    switch (setting) {
    case Setting::StartAutomatically:
        m_list.m_bStartAutomatically = m_fields.m_bStartAutomatically;
        break;
    case Setting::Period:
        m_list.m_nPeriod = m_fields.m_nPeriod;
        break;
    case Setting::PopupAlert:
        m_list.m_bPopupAlert = m_fields.m_bPopupAlert;
        break;
    case Setting::ExecuteCommand:
        m_list.m_strExecuteCommand = ByteText::encode(m_fields.m_strExecuteCommand);
        break;
    }
}

void ListDocument::setSoundFile(const QString &path)
{
    m_fields.m_strSoundFile = path;
    m_list.m_strSoundFile = ByteText::encode(path);
}

void ListDocument::setLogFile(const QString &path)
{
    m_fields.m_strLogFile = path;
    m_list.m_strLogFile = ByteText::encode(path);
}

void ListDocument::setAlertAfter(qint32 failures)
{
    m_fields.m_nAlertAfter = failures;
    m_list.m_nAlertAfter = failures;
}

void ListDocument::setNotifyRecovery(qint32 on)
{
    m_fields.m_bNotifyRecovery = on;
    m_list.m_bNotifyRecovery = on;
}

void ListDocument::setClearAfter(qint32 answers)
{
    m_fields.m_nClearAfter = answers;
    m_list.m_nClearAfter = answers;
}

void ListDocument::setProbesInFlight(qint32 count)
{
    m_fields.m_nProbesInFlight = count;
    m_list.m_nProbesInFlight = count;
}

void ListDocument::setLogRtt(qint32 on)
{
    m_fields.m_bLogRtt = on;
    m_list.m_bLogRtt = on;
}

ListFile::LoadResult ListDocument::load(const QString &path)
{
    std::unique_ptr<CItemList> read;
    const ListFile::LoadResult result = ListFile::LoadList(path, read, m_messages);
    if (result == ListFile::LoadResult::FormatError)
        return result;
    if (result == ListFile::LoadResult::Loaded) {
        // The old targets go; the list object stays the one the monitor
        // holds.
        m_list = std::move(*read);
        m_savedDigest = m_list.contentDigest();
        m_path = path;
    }
    copyFieldsFromList();
    return result;
}

ListFile::LoadResult ListDocument::loadAtStart(const QString &path)
{
    ListFile::removeLeftovers(path);
    return load(path);
}

bool ListDocument::save(const QString &path)
{
    if (!ListFile::SaveList(m_list, path, m_messages))
        return false;
    m_savedDigest = m_list.contentDigest();
    m_path = path;
    return true;
}
