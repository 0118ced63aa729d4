#pragma once

#include "feedback/EventLog.h"

#include <QFile>
#include <QStringList>

// The event log's texts as the tests compare them: one a line, without the
// stamp before the first ": ".
inline QStringList loggedEvents()
{
    QFile file(EventLog::fileName());
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QString &line : QString::fromLocal8Bit(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        lines << line.section(QStringLiteral(": "), 1);
    return lines;
}
