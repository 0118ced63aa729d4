#pragma once

#include "core/RunStateStore.h"

#include <QMap>
#include <QString>

// The DNS names' part of Kestrix.state (core/StateFile), the run state
// beside Kestrix.INI that the mail check keeps its marks in too. Every
// write reads the file again first and changes only its own key, so two
// owners of the one file never undo each other's values.
class RunStateFile : public RunStateStore
{
public:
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
    QString m_directory;
    QMap<QString, QString> m_values;
    QString m_error;
};
