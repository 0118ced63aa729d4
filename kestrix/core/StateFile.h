#pragma once

#include <QMap>
#include <QString>

// What the program keeps for itself between runs, beside Kestrix.INI and
// never in it: "key=value" lines in Kestrix.state, readable by its owner
// alone (0600) and replaced as a whole, so a crash leaves the old file or
// the new one. The reader takes only what it would write: a file that is
// too big, or lines it could not have written, are left out, never guessed.
class StateFile
{
public:
    static const QString FileName;
    // Far above what five mailboxes and a few names need.
    static constexpr qint64 MaxFileBytes = 64 * 1024;
    static constexpr int MaxValueLength = 1024;

    // The file in directory (the working directory when empty).
    explicit StateFile(const QString &directory);

    QString path() const { return m_path; }

    // Reads the file; a missing file is an empty state.
    bool load();
    // Writes the file when something changed since the last load or save.
    bool save();

    QString value(const QString &key) const { return m_values.value(key); }
    bool contains(const QString &key) const { return m_values.contains(key); }
    // A key is letters, digits and ". _ - %"; a value has no control
    // characters and is at most MaxValueLength long. False when refused.
    bool setValue(const QString &key, const QString &value);
    void remove(const QString &key);

    static bool isKey(const QString &key);
    static bool isValue(const QString &value);

    // Lines the last load left out.
    int skippedLines() const { return m_skipped; }

private:
    QString m_path;
    QMap<QString, QString> m_values;
    bool m_changed = false;
    int m_skipped = 0;
};
