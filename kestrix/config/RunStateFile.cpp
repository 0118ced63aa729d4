#include "RunStateFile.h"

#include "core/StateFile.h"

RunStateFile::RunStateFile(QString directory)
    : m_directory(std::move(directory))
{
}

QString RunStateFile::filePath() const
{
    return StateFile(m_directory).path();
}

bool RunStateFile::load()
{
    m_values.clear();
    StateFile file(m_directory);
    if (!file.load())
        return false;
    // Only the DNS names' keys are this store's.
    for (int slot = 1; slot <= 5; ++slot) {
        for (const char *what : {"for", "A", "AAAA"}) {
            const QString key = QStringLiteral("dns%1.%2").arg(slot).arg(QLatin1String(what));
            if (file.contains(key))
                m_values.insert(key, file.value(key));
        }
    }
    return true;
}

void RunStateFile::setValue(const QString &key, const QString &value)
{
    if (!StateFile::isKey(key) || (!value.isEmpty() && !StateFile::isValue(value)))
        return;
    if (value.isEmpty() ? !m_values.contains(key) : m_values.value(key) == value)
        return;
    if (value.isEmpty())
        m_values.remove(key);
    else
        m_values.insert(key, value);
    StateFile file(m_directory);
    file.load();
    if (value.isEmpty())
        file.remove(key);
    else
        file.setValue(key, value);
    m_error = file.save() ? QString() : QStringLiteral("cannot be written");
}
