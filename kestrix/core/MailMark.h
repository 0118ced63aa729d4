#pragma once

#include "MailHeader.h"

#include <QList>
#include <QtGlobal>

// Where a folder read by UID stood at the last visit: its UIDVALIDITY and
// the UIDNEXT seen then. Mail below that UIDNEXT has been seen already.
struct MailMark
{
    quint32 uidValidity = 0;
    quint32 uidNext = 0;

    // UIDVALIDITY is never 0 on a server (RFC 3501 2.3.1.1): 0 is "none".
    bool isValid() const { return uidValidity != 0; }
    bool operator==(const MailMark &other) const
    {
        return uidValidity == other.uidValidity && uidNext == other.uidNext;
    }
};

// What a visit by UID found beside the count: the new mark and how many
// unseen messages arrived since the mark it was given.
struct MailNews
{
    MailMark mark;
    int newMessages = 0;
    // Who wrote the newest of them, newest first, when that was asked for.
    QList<MailHeader> newest;
};
