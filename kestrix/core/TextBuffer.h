#pragma once

#include <QFileDevice>
#include <QString>

// A hidden text holder: a file loaded whole as plain 8-bit text, searched
// and edited in place, and written back as plain text. The configuration
// file and the page renderer keep their working text in one of these.
class TextBuffer
{
public:
    // Permissions of a file written by saveFile() unless the caller asks
    // for others.
    static constexpr QFileDevice::Permissions DefaultPermissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::ReadOther;
    static constexpr QFileDevice::Permissions OwnerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    const QString &text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }

    // Replaces the text with the file's bytes, decoded as local 8-bit text.
    // On failure (missing, unreadable, a directory) the text is unchanged.
    bool loadFile(const QString &path);

    // Writes the text as local 8-bit bytes. The bytes go to a temporary file
    // beside the target, which is renamed over it only once it is complete,
    // so a failed save leaves the old file whole. The file has the given
    // permissions from the moment it exists, whatever the old file had.
    bool saveFile(const QString &path, QFileDevice::Permissions permissions = DefaultPermissions) const;

    // Position of the first occurrence of word at or after from, ignoring
    // case, that is a whole word: neither preceded nor followed by a letter,
    // digit or underscore. -1 when there is none.
    qsizetype findWord(const QString &word, qsizetype from = 0) const;

    // Position of the first c at or after from; -1 when there is none.
    qsizetype findChar(QChar c, qsizetype from = 0) const;

    QString mid(qsizetype position, qsizetype length = -1) const { return m_text.mid(position, length); }
    void replace(qsizetype position, qsizetype length, const QString &with);

    static bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

private:
    QString m_text;
};
