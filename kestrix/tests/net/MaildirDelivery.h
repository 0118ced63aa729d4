#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

// Puts a message into a dovecot user's maildir as a delivery agent would:
// written under tmp/, then renamed into new/ (unseen) or into cur/ with
// the seen flag (read by another client already).
inline bool deliverToMaildir(const QString &home, const QString &user, const QByteArray &message, bool seen = false)
{
    static int serial = 0;
    const QString maildir = home + QLatin1Char('/') + user + QStringLiteral("/Maildir/");
    const QString name = QStringLiteral("%1.kx%2_%3.localhost")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(::getpid())
                             .arg(++serial);
    const QString temporary = maildir + QStringLiteral("tmp/") + name;
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size())
        return false;
    file.close();
    const passwd *nobody = ::getpwnam("nobody");
    const group *nogroup = ::getgrnam("nogroup");
    if (!nobody || !nogroup || ::chown(QFile::encodeName(temporary).constData(), nobody->pw_uid, nogroup->gr_gid) != 0)
        return false;
    const QString final = seen ? maildir + QStringLiteral("cur/") + name + QStringLiteral(":2,S")
                               : maildir + QStringLiteral("new/") + name;
    return QFile::rename(temporary, final);
}

inline QByteArray testMessage(const QByteArray &from, const QByteArray &subject)
{
    return "From: " + from + "\r\nTo: tester@example.org\r\nSubject: " + subject
        + "\r\nDate: Sat, 02 Jan 2027 01:00:00 +0000\r\n\r\nBody.\r\n";
}
