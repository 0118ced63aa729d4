#pragma once

#include <QList>
#include <QString>

// The transports a link's host field can choose by its scheme. FTP's own
// schemes (none, "ftp://", "ftpes://", "ftps://") keep the FTP server as
// the line the address probe holds; the others never hold a connection.
namespace PublishKinds {

// One kind as the setup dialog offers it.
struct Kind
{
    QString label;  // what the setup dialog's combo box shows
    QString prefix; // the scheme written into the host field; empty for plain FTP
};

// In the order the setup dialog offers them.
QList<Kind> all();

// The index in all() of the kind host is written for.
int kindOf(const QString &host);

// host with its scheme (any "name://") replaced by the prefix of kind.
QString withKind(const QString &host, int kind);

// Whether host names an FTP server (no scheme, or one of FTP's), which the
// address probe may hold a connection to. Any other scheme it does not know
// counts as FTP too, so that the probe says what it refuses, as before.
bool isFtpKind(const QString &host);

// The length of host's scheme ("sftp://" is 7); 0 when it has none.
int schemeLength(const QString &host);

} // namespace PublishKinds
