#include "RunStateFile.h"

RunStateFile::RunStateFile(const QString &directory)
    : m_file(directory)
{
}

void RunStateFile::setValue(const QString &key, const QString &value)
{
    if (value.isEmpty() ? !m_file.contains(key) : m_file.value(key) == value)
        return;
    // What the mail check wrote since stays.
    m_file.load();
    if (value.isEmpty())
        m_file.remove(key);
    else if (!m_file.setValue(key, value))
        return;
    m_file.save();
}
