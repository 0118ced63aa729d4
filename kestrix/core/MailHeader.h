#pragma once

#include <QByteArray>
#include <QString>

// Who wrote a message and about what, as its header says, made fit to
// show: RFC 2047 encoded words decoded from their charsets, control and
// bidirectional-override characters taken out (a subject must not reorder
// or forge the text around it), and cut to a length a notification holds.
struct MailHeader
{
    QString from;
    QString subject;

    // The longest field shown, in characters; a longer one ends in "…".
    static constexpr int MaxFieldLength = 120;

    // The From and Subject fields of a header block (lines folded or not).
    static MailHeader parse(const QByteArray &header);
    // A field's value with its encoded words decoded.
    static QString decodeWords(const QByteArray &value);
    // text without controls and direction overrides, blanks collapsed,
    // cut to MaxFieldLength.
    static QString cleaned(const QString &text);
};
