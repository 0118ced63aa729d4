#pragma once

#include "core/MailMark.h"

#include <QString>

#include <memory>

class StateFile;

// Where each IMAP folder stood at its last visit, kept in the state file
// under the mailbox's log-on and host field, so that neither a restart
// nor a crash announces again what was already seen.
class MailMarks
{
public:
    // The state file in directory, read at the first use.
    explicit MailMarks(const QString &directory);
    ~MailMarks();

    MailMark mark(const QString &login, const QString &hostField);
    // Writes the file at once when the mark moved.
    void setMark(const QString &login, const QString &hostField, const MailMark &mark);

    static QString keyFor(const QString &login, const QString &hostField);

private:
    StateFile &file();

    QString m_directory;
    std::unique_ptr<StateFile> m_file;
};
