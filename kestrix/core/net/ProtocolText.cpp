#include "ProtocolText.h"

#include "common/ByteText.h"
#include "common/ControlText.h"

namespace ProtocolText {

bool isSafeField(const QString &field)
{
    for (const QChar c : field) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return false;
    }
    return true;
}

QString displayText(const QByteArray &line, const QString &secret)
{
    // Decoded as the settings are, so that a password holding bytes outside
    // UTF-8 is found in an echo as well.
    QString text = redacted(ByteText::decode(line), secret);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The text goes to standard output and the log (see ControlText).
        // A byte outside UTF-8 is no text of the server's to show.
        if (ControlText::isControl(text.at(i).unicode()))
            text[i] = QLatin1Char('?');
        else if (ByteText::escapedByte(text, i))
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

QString redacted(const QString &text, const QString &secret)
{
    if (secret.isEmpty())
        return text;
    const bool wordStart = isWordChar(secret.front());
    const bool wordEnd = isWordChar(secret.back());
    QString shown;
    qsizetype done = 0;
    for (qsizetype at = text.indexOf(secret); at >= 0; at = text.indexOf(secret, at + 1)) {
        const qsizetype end = at + secret.size();
        if (at < done)
            continue; // overlaps the occurrence masked before
        if (wordStart && at > 0 && isWordChar(text.at(at - 1)))
            continue;
        if (wordEnd && end < text.size() && isWordChar(text.at(end)))
            continue;
        shown += QStringView(text).mid(done, at - done);
        shown += QLatin1String("********");
        done = end;
    }
    shown += QStringView(text).mid(done);
    return shown;
}

} // namespace ProtocolText
