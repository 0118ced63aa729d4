#pragma once

#include <QString>
#include <QUrl>

// A WebDAV host field: "davs://host[:port]/folder/" (HTTPS, port 443 unless
// given) or "dav://host[:port]/folder/" (plain HTTP, port 80). The folder
// is taken as written, byte for byte (a "%" is a percent sign, not an
// escape); without one it is the server's root.
class DavTarget
{
public:
    static DavTarget parse(const QString &text);

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    bool isSecure() const { return m_secure; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    // The folder, starting and ending with "/".
    QString folder() const { return m_folder; }

    // The URL of name ("index.html", "sub/index.html") in the folder.
    QUrl urlOf(const QString &name) const;
    // "host:port" as the trust file names the server.
    QString hostPort() const;

    // True when text names a WebDAV server by its scheme.
    static bool isDavHost(const QString &text);

private:
    bool m_secure = false;
    QString m_host;
    quint16 m_port = 0;
    QString m_folder;
    QString m_error;
};
