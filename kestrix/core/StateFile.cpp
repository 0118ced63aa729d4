#include "StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

const QString StateFile::FileName = QStringLiteral("Kestrix.state");

StateFile::StateFile(const QString &directory)
    : m_path(directory.isEmpty() ? FileName : directory + QDir::separator() + FileName)
{
}

bool StateFile::isKey(const QString &key)
{
    if (key.isEmpty() || key.size() > 256)
        return false;
    for (const QChar c : key) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('_')
            || c == QLatin1Char('-') || c == QLatin1Char('%');
        if (!ok)
            return false;
    }
    return true;
}

bool StateFile::isValue(const QString &value)
{
    if (value.size() > MaxValueLength)
        return false;
    for (const QChar c : value) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

bool StateFile::load()
{
    m_values.clear();
    m_changed = false;
    m_skipped = 0;
    const QFileInfo info(m_path);
    if (!info.exists())
        return true;
    // A link or a device put in its place is not read.
    if (!info.isFile() || info.isSymLink() || info.size() > MaxFileBytes)
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (bytes.size() > MaxFileBytes)
        return false;
    for (const QByteArray &raw : bytes.split('\n')) {
        if (raw.isEmpty())
            continue;
        const qsizetype equals = raw.indexOf('=');
        const QString key = QString::fromUtf8(raw.left(equals));
        const QString value = QString::fromUtf8(raw.mid(equals + 1));
        // Bytes that are no UTF-8 do not come back as they went in.
        if (equals < 0 || !isKey(key) || !isValue(value) || value.toUtf8() != raw.mid(equals + 1)) {
            ++m_skipped;
            continue;
        }
        m_values.insert(key, value);
    }
    return true;
}

bool StateFile::save()
{
    if (!m_changed)
        return true;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Private from its first byte: the temporary file becomes the file.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return false;
    }
    QByteArray bytes;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        bytes += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    file.write(bytes);
    if (!file.commit())
        return false;
    m_changed = false;
    return true;
}

bool StateFile::setValue(const QString &key, const QString &value)
{
    if (!isKey(key) || !isValue(value))
        return false;
    if (m_values.value(key) != value || !m_values.contains(key)) {
        m_values.insert(key, value);
        m_changed = true;
    }
    return true;
}

void StateFile::remove(const QString &key)
{
    if (m_values.remove(key) > 0)
        m_changed = true;
}
