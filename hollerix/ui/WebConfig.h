#pragma once

#include <QByteArray>
#include <QString>

#include <map>

// The exporter's web configuration (--web-config FILE), in the form the
// Prometheus exporters read, of which it takes this much:
//
//   tls_server_config:
//     cert_file: server.crt      # PEM; relative paths from the file's folder
//     key_file: server.key
//   basic_auth_users:
//     alice: $2y$10$...          # bcrypt ($2a$, $2b$ or $2y$)
//
// Comments (#) and blank lines are skipped; values may be quoted. Anything
// else is an error, so that a setting meant to protect the exporter is never
// silently left out.
struct WebConfig
{
    QString certFile;
    QString keyFile;
    // User name to bcrypt hash.
    std::map<QByteArray, QByteArray> users;

    bool tls() const { return !certFile.isEmpty(); }

    // Reads the file at path; on failure error says what is wrong where.
    static WebConfig read(const QString &path, QString &error);
    // The same from text, relative paths taken from folder.
    static WebConfig parse(const QByteArray &text, const QString &folder, QString &error);
};
