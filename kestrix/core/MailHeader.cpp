#include "MailHeader.h"

#include <QList>
#include <QRegularExpression>
#include <QTextCodec>

namespace {

// A charset's name as encoded words give it, less an RFC 2231 language.
QString decodeCharset(const QByteArray &charset, const QByteArray &bytes, bool *known)
{
    const QByteArray name = charset.left(charset.indexOf('*') < 0 ? charset.size() : charset.indexOf('*')).toLower();
    *known = true;
    if (name == "utf-8" || name == "utf8" || name == "us-ascii")
        return QString::fromUtf8(bytes);
    if (name == "iso-8859-1" || name == "latin1" || name == "iso8859-1")
        return QString::fromLatin1(bytes);
    // The rest (ISO-8859-15, windows-1252, KOI8-R, Shift_JIS ...) through
    // the codecs Qt keeps for compatibility.
    if (QTextCodec *codec = QTextCodec::codecForName(name))
        return codec->toUnicode(bytes);
    *known = false;
    return {};
}

QByteArray decodeQ(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size()) {
            bool ok = false;
            const int value = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(value);
                i += 2;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

// 8-bit text outside encoded words: UTF-8 where it is, else Latin-1.
QString rawText(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    return text.toUtf8() == bytes ? text : QString::fromLatin1(bytes);
}

bool isHiddenControl(char32_t c)
{
    // Direction marks, embeddings, overrides and isolates.
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString MailHeader::decodeWords(const QByteArray &value)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?\\s]+)\\?([BbQq])\\?([^?\\s]*)\\?="));
    const QString latin = QString::fromLatin1(value);
    QString out;
    qsizetype at = 0;
    bool lastWasWord = false;
    QRegularExpressionMatchIterator it = word.globalMatch(latin);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QByteArray between = value.mid(at, m.capturedStart() - at);
        // Blanks between two encoded words are no part of the text.
        if (!(lastWasWord && between.trimmed().isEmpty()))
            out += rawText(between);
        const QByteArray payload = m.captured(3).toLatin1();
        const QByteArray bytes = m.captured(2).toUpper() == QLatin1String("B") ? QByteArray::fromBase64(payload)
                                                                               : decodeQ(payload);
        bool known = false;
        const QString decoded = decodeCharset(m.captured(1).toLatin1(), bytes, &known);
        out += known ? decoded : m.captured(0);
        lastWasWord = known;
        at = m.capturedEnd();
    }
    out += rawText(value.mid(at));
    return out;
}

QString MailHeader::cleaned(const QString &text)
{
    QString out;
    const QList<uint> points = text.toUcs4();
    for (const uint c : points) {
        if (c == '\t' || c == '\n' || c == '\r') {
            out += QLatin1Char(' ');
            continue;
        }
        if (QChar::category(c) == QChar::Other_Control || isHiddenControl(c) || c == 0xFFFD)
            continue;
        out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
    }
    out = out.simplified();
    if (out.size() > MaxFieldLength) {
        out.truncate(MaxFieldLength - 1);
        // Never half a surrogate pair.
        if (!out.isEmpty() && out.back().isHighSurrogate())
            out.chop(1);
        out += QChar(0x2026);
    }
    return out;
}

MailHeader MailHeader::parse(const QByteArray &header)
{
    // Unfolded: a line that begins with a blank goes on the one before.
    QList<QByteArray> fields;
    for (QByteArray line : header.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t') && !fields.isEmpty())
            fields.last() += line;
        else if (!line.isEmpty())
            fields.append(line);
    }
    MailHeader result;
    for (const QByteArray &field : fields) {
        const qsizetype colon = field.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = field.left(colon).trimmed().toLower();
        const QByteArray value = field.mid(colon + 1).trimmed();
        if (name == "from" && result.from.isEmpty())
            result.from = cleaned(decodeWords(value));
        else if (name == "subject" && result.subject.isEmpty())
            result.subject = cleaned(decodeWords(value));
    }
    return result;
}
