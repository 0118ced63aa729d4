#pragma once

#include "core/RunStateStore.h"
#include "core/StateFile.h"

#include <QString>

// The DNS names' part of Kestrix.state (core/StateFile), the run state
// beside Kestrix.INI that the mail check keeps its marks in too. Every
// write reads the file again first and changes only its own key, so two
// owners of the one file never undo each other's values.
class RunStateFile : public RunStateStore
{
public:
    // directory: where Kestrix.INI is kept; empty: the current directory.
    explicit RunStateFile(const QString &directory = {});

    // Reads the file; false (and no values) when it is refused.
    bool load() { return m_file.load(); }

    QString value(const QString &key) const override { return m_file.value(key); }
    void setValue(const QString &key, const QString &value) override;

private:
    StateFile m_file;
};
