#include "RunStateFile.h"

#include "core/TextBuffer.h"

#include <QDir>

namespace {

// Keys and values are Kestrix's own words and addresses; nothing else is
// taken from the file.
bool isCleanText(const QString &text, bool key)
{
    if (text.size() > 512)
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (key && (c == QLatin1Char('=') || c.isSpace())))
            return false;
    }
    return !key || !text.isEmpty();
}

} // namespace

RunStateFile::RunStateFile(QString directory)
    : m_directory(std::move(directory))
{
}

QString RunStateFile::filePath() const
{
    return m_directory.isEmpty() ? fileName() : QDir(m_directory).filePath(fileName());
}

bool RunStateFile::load()
{
    m_values.clear();
    TextBuffer buffer;
    if (buffer.load(filePath(), MaxFileBytes) != TextBuffer::Load::Loaded)
        return false;
    const QStringList lines = buffer.text().split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype at = line.indexOf(QLatin1Char('='));
        if (at <= 0)
            continue;
        const QString key = line.left(at);
        const QString value = line.mid(at + 1);
        if (isCleanText(key, true) && isCleanText(value, false) && !value.isEmpty())
            m_values.insert(key, value);
    }
    return true;
}

void RunStateFile::setValue(const QString &key, const QString &value)
{
    if (!isCleanText(key, true) || !isCleanText(value, false))
        return;
    if (value.isEmpty() ? !m_values.contains(key) : m_values.value(key) == value)
        return;
    if (value.isEmpty())
        m_values.remove(key);
    else
        m_values.insert(key, value);
    save();
}

void RunStateFile::save()
{
    QString text;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        text += it.key() + QLatin1Char('=') + it.value() + QLatin1Char('\n');
    TextBuffer buffer;
    buffer.setText(text);
    m_error.clear();
    if (!buffer.saveFile(filePath(), TextBuffer::OwnerOnly, &m_error) && m_error.isEmpty())
        m_error = QStringLiteral("cannot be written");
}
