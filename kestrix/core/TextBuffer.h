#pragma once

#include <QFileDevice>
#include <QString>
#include <QStringView>

#include <limits>

class QDateTime;

// A hidden text holder: a file loaded whole as plain 8-bit text, searched
// and edited in place, and written back as plain text. The configuration
// file and the page renderer keep their working text in one of these.
//
// The text is the file's bytes as ByteText holds them: valid UTF-8 as the
// characters it encodes, every other byte as its escape. Saving writes each
// byte that no edit touched back as it was. To compare text without regard
// to case and to tell word characters, a byte that is not part of valid
// UTF-8 is read as the Windows-1252 character it stands for (see reading()).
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

    const QString &text() const;
    void setText(const QString &text);
    // Replaces the text with what these bytes decode to; bytes() gives
    // them back as they are.
    void setBytes(const QByteArray &bytes);

    // What became of a load.
    enum class Load {
        Loaded,
        Missing,
        Unreadable,
        NotRegularFile, // a directory, FIFO, socket or device, refused unread
        TooLarge,       // more bytes than the caller allows
    };
    static constexpr qint64 NoLimit = std::numeric_limits<qint64>::max();

    // Replaces the text with the bytes of the file at path, read only when
    // it is a regular file (behind symbolic links) of at most maxBytes; a
    // FIFO in its place does not make the load wait. On failure the text is
    // unchanged.
    Load load(const QString &path, qint64 maxBytes = NoLimit);
    bool loadFile(const QString &path) { return load(path) == Load::Loaded; }
    // What load() would say of the file at path, from its type and size,
    // without opening it: Loaded for a file that would be read.
    static Load inspect(const QString &path, qint64 maxBytes = NoLimit);

    // The bytes saveFile() writes.
    QByteArray bytes() const;

    // Writes the text as its bytes. The bytes go to a temporary file
    // beside the target, which is renamed over it only once it is complete,
    // so a failed save leaves the old file whole. The temporary file is its
    // owner's alone while it is written; the file has the given permissions
    // from the moment it takes the name, whatever the old file had. path is
    // taken as the bytes of its name (ByteText), an 8-bit name included.
    // When path is a symbolic link, the file it points to is replaced and
    // the link kept. Fails, touching nothing, when the file there is not a
    // regular file. On failure, reason (when given) takes the system's
    // reason, as strerror words it.
    bool saveFile(const QString &path, QFileDevice::Permissions permissions = DefaultPermissions,
                  QString *reason = nullptr) const;

    // Removes what saves of path that never got to their rename left: the
    // temporary files beside path and beside the file it links to, as far
    // as they are regular files of this user with the given permissions
    // (OwnerOnly for what saveFile() leaves) and were last written before
    // the time given.
    static void removeLeftovers(const QString &path, QFileDevice::Permissions permissions, const QDateTime &before);

    // Position of the first occurrence of word at or after from, ignoring
    // case, that is a whole word: neither preceded nor followed by a letter,
    // digit or underscore (as reading() has them). -1 when there is none.
    qsizetype findWord(const QString &word, qsizetype from = 0) const;

    // Position of the first c at or after from; -1 when there is none.
    qsizetype findChar(QChar c, qsizetype from = 0) const;

    QString mid(qsizetype position, qsizetype length = -1) const { return text().mid(position, length); }
    void replace(qsizetype position, qsizetype length, const QString &with);

    // The text as it is read to compare it and to tell word characters:
    // each escaped byte (see ByteText) becomes the Windows-1252 character it
    // stands for (an undefined one the C1 control of its number), the rest
    // stays. Position for position the same length as text.
    static QString reading(QStringView text);
    // The character that ends just before position, and the one that starts
    // at it; a surrogate pair counts as its one character.
    static char32_t characterBefore(QStringView text, qsizetype position);
    static char32_t characterAt(QStringView text, qsizetype position);
    static bool isLetterOrDigit(char32_t c) { return QChar::isLetterOrNumber(c); }
    static bool isWordChar(char32_t c) { return isLetterOrDigit(c) || c == U'_'; }

private:
    const QString &readText() const;

    // The text is held as its bytes, its characters or both, each made
    // from the other when first asked for: a page is rendered and saved
    // without ever being decoded.
    mutable QByteArray m_bytes;
    mutable QString m_text;
    mutable QString m_reading; // reading(m_text)
    mutable bool m_hasBytes = true;
    mutable bool m_hasText = true;
    mutable bool m_hasReading = true;
};
