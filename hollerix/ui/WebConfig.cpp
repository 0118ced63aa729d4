#include "WebConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace {

// The line without a trailing comment: a '#' at its start or after a blank,
// outside quotes.
QByteArray withoutComment(const QByteArray &line)
{
    char quote = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.left(i);
        }
    }
    return line;
}

QByteArray unquoted(const QByteArray &value, bool &ok)
{
    ok = true;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
        ok = value.back() == value.front();
        return value.mid(1, value.size() - 2);
    }
    return value;
}

bool isBcrypt(const QByteArray &hash)
{
    return hash.size() == 60
        && (hash.startsWith("$2a$") || hash.startsWith("$2b$") || hash.startsWith("$2y$"));
}

} // namespace

WebConfig WebConfig::read(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the web configuration %1: %2").arg(path, file.errorString());
        return {};
    }
    // A configuration, not a data file: a few kilobytes at most.
    const QByteArray text = file.read(1024 * 1024);
    WebConfig config = parse(text, QFileInfo(path).absolutePath(), error);
    if (!error.isEmpty())
        error = path + (error.front().isDigit() ? QStringLiteral(":") : QStringLiteral(": ")) + error;
    return config;
}

WebConfig WebConfig::parse(const QByteArray &text, const QString &folder, QString &error)
{
    WebConfig config;
    enum class Section { None, Tls, Users } section = Section::None;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = withoutComment(lines.at(n));
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const auto fail = [&](const QString &what) {
            error = QStringLiteral("%1: %2").arg(n + 1).arg(what);
            return WebConfig();
        };
        const bool indented = line.startsWith(' ') || line.startsWith('\t');
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return fail(QStringLiteral("no \"key: value\""));
        const QByteArray key = line.left(colon).trimmed();
        bool ok = true;
        const QByteArray value = unquoted(line.mid(colon + 1).trimmed(), ok);
        if (!ok)
            return fail(QStringLiteral("unbalanced quotes"));
        if (!indented) {
            if (!value.isEmpty())
                return fail(QStringLiteral("\"%1\" takes its settings on the lines below").arg(QString::fromUtf8(key)));
            if (key == "tls_server_config")
                section = Section::Tls;
            else if (key == "basic_auth_users")
                section = Section::Users;
            else
                return fail(QStringLiteral("unknown setting \"%1\"").arg(QString::fromUtf8(key)));
            continue;
        }
        if (value.isEmpty())
            return fail(QStringLiteral("\"%1\" has no value").arg(QString::fromUtf8(key)));
        switch (section) {
        case Section::None:
            return fail(QStringLiteral("an indented line outside a section"));
        case Section::Tls: {
            const QString file = QDir(folder).absoluteFilePath(QFile::decodeName(value));
            if (key == "cert_file")
                config.certFile = file;
            else if (key == "key_file")
                config.keyFile = file;
            else
                return fail(QStringLiteral("unknown TLS setting \"%1\"").arg(QString::fromUtf8(key)));
            break;
        }
        case Section::Users:
            if (!isBcrypt(value))
                return fail(QStringLiteral("the password of \"%1\" is no bcrypt hash").arg(QString::fromUtf8(key)));
            if (config.users.count(key))
                return fail(QStringLiteral("\"%1\" is there twice").arg(QString::fromUtf8(key)));
            config.users[key] = value;
            break;
        }
    }
    if (config.certFile.isEmpty() != config.keyFile.isEmpty()) {
        error = QStringLiteral("tls_server_config needs both cert_file and key_file");
        return {};
    }
    return config;
}
