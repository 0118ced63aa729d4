#include "TextBuffer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

bool TextBuffer::loadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    m_text = QString::fromLocal8Bit(bytes);
    return true;
}

bool TextBuffer::saveFile(const QString &path, QFileDevice::Permissions permissions) const
{
    // QTemporaryFile creates its file readable and writable by the owner
    // only, so nobody else can open it before the permissions are set.
    // QSaveFile would create a new file with the umask's permissions first.
    const QFileInfo target(path);
    QTemporaryFile temporary(target.absolutePath() + QLatin1Char('/') + target.fileName()
                             + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return false;
    if (temporary.permissions() != permissions && !temporary.setPermissions(permissions))
        return false;

    const QByteArray bytes = m_text.toLocal8Bit();
    if (temporary.write(bytes) != bytes.size() || !temporary.flush())
        return false;
    if (::fsync(temporary.handle()) != 0)
        return false;
    const QString temporaryName = temporary.fileName();
    temporary.close();
    if (temporary.error() != QFileDevice::NoError)
        return false;

    // rename(2) replaces the target in one step; QFile::rename would refuse
    // an existing target.
    if (std::rename(QFile::encodeName(temporaryName).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData())
        != 0)
        return false; // the temporary file is removed on the way out
    temporary.setAutoRemove(false);
    return true;
}

qsizetype TextBuffer::findWord(const QString &word, qsizetype from) const
{
    if (word.isEmpty())
        return -1;
    for (qsizetype at = m_text.indexOf(word, from, Qt::CaseInsensitive); at >= 0;
         at = m_text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + word.size();
        const bool startsWord = at == 0 || !isWordChar(m_text.at(at - 1));
        const bool endsWord = end == m_text.size() || !isWordChar(m_text.at(end));
        if (startsWord && endsWord)
            return at;
    }
    return -1;
}

qsizetype TextBuffer::findChar(QChar c, qsizetype from) const
{
    return m_text.indexOf(c, from);
}

void TextBuffer::replace(qsizetype position, qsizetype length, const QString &with)
{
    m_text.replace(position, length, with);
}
