#include "MailMarks.h"

#include "core/StateFile.h"

#include <QUrl>

MailMarks::MailMarks(const QString &directory)
    : m_directory(directory)
{
}

MailMarks::~MailMarks() = default;

StateFile &MailMarks::file()
{
    if (!m_file) {
        m_file = std::make_unique<StateFile>(m_directory);
        m_file->load();
    }
    return *m_file;
}

QString MailMarks::keyFor(const QString &login, const QString &hostField)
{
    // Percent-encoded, the pair fits the file's key characters whatever
    // it holds.
    return QStringLiteral("imap.") + QString::fromLatin1(QUrl::toPercentEncoding(login + QLatin1Char('@') + hostField, {}, "~"));
}

MailMark MailMarks::mark(const QString &login, const QString &hostField)
{
    const QStringList parts = file().value(keyFor(login, hostField)).split(QLatin1Char(' '));
    if (parts.size() != 2)
        return {};
    bool validityOk = false;
    bool nextOk = false;
    const MailMark mark{parts[0].toUInt(&validityOk), parts[1].toUInt(&nextOk)};
    return validityOk && nextOk ? mark : MailMark{};
}

void MailMarks::setMark(const QString &login, const QString &hostField, const MailMark &mark)
{
    if (!mark.isValid() || this->mark(login, hostField) == mark)
        return;
    // The DNS names keep their state in the same file: read it again, so
    // that what they wrote since stays.
    file().load();
    file().setValue(keyFor(login, hostField),
                    QString::number(mark.uidValidity) + QLatin1Char(' ') + QString::number(mark.uidNext));
    file().save();
}
