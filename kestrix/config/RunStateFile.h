#pragma once

#include "core/RunStateStore.h"

#include <QMap>
#include <QString>

// Kestrix.state beside Kestrix.INI: the run-time state that must outlive
// the run (what each DNS name was last set to), a "key=value" line each.
// Private to the user and replaced whole whenever a value changes, so a
// crash leaves the old file or the new one, never half of either. Read
// once, bounded; a line that is not "key=value" is skipped.
class RunStateFile : public RunStateStore
{
public:
    static QString fileName() { return QStringLiteral("Kestrix.state"); }
    // No state comes near this; a larger file is not one and is not read.
    static constexpr qint64 MaxFileBytes = 256 * 1024;

    // directory: where Kestrix.INI is kept; empty: the current directory.
    explicit RunStateFile(QString directory = {});

    QString filePath() const;
    // Reads the file; false (and no values) when it is missing or refused.
    bool load();

    QString value(const QString &key) const override { return m_values.value(key); }
    void setValue(const QString &key, const QString &value) override;

    // Why the last write failed; empty after a good one.
    QString lastError() const { return m_error; }

private:
    void save();

    QString m_directory;
    QMap<QString, QString> m_values;
    QString m_error;
};
