#include "PublishKinds.h"

namespace PublishKinds {

QList<Kind> all()
{
    return {
        {QStringLiteral("FTP"), QString()},
        {QStringLiteral("FTPS explicit"), QStringLiteral("ftpes://")},
        {QStringLiteral("FTPS implicit"), QStringLiteral("ftps://")},
        {QStringLiteral("SFTP"), QStringLiteral("sftp://")},
        {QStringLiteral("WebDAV HTTPS"), QStringLiteral("davs://")},
        {QStringLiteral("WebDAV HTTP"), QStringLiteral("dav://")},
        {QStringLiteral("Folder"), QStringLiteral("file://")},
    };
}

int schemeLength(const QString &host)
{
    // A scheme is a letter, then letters, digits, "+", "-" or ".", then "://".
    int i = 0;
    while (i < host.size() && host.at(i).isSpace())
        ++i;
    const int start = i;
    if (i >= host.size() || !(host.at(i).isLetter() && host.at(i).unicode() < 128))
        return 0;
    while (i < host.size()) {
        const QChar c = host.at(i);
        if (c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            ++i;
        else
            break;
    }
    return i > start && host.mid(i, 3) == QLatin1String("://") ? i + 3 : 0;
}

int kindOf(const QString &host)
{
    const QString text = host.trimmed();
    const QList<Kind> kinds = all();
    for (int k = 1; k < kinds.size(); ++k) {
        if (text.startsWith(kinds.at(k).prefix, Qt::CaseInsensitive))
            return k;
    }
    return 0;
}

QString withKind(const QString &host, int kind)
{
    const QList<Kind> kinds = all();
    if (kind < 0 || kind >= kinds.size())
        return host;
    const QString rest = host.mid(schemeLength(host)).trimmed();
    return kinds.at(kind).prefix + rest;
}

bool isFtpKind(const QString &host)
{
    const int kind = kindOf(host);
    return kind >= 0 && kind <= 2;
}

} // namespace PublishKinds
