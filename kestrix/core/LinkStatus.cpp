#include "LinkStatus.h"

QString LinkStatus::text(qint16 code)
{
    switch (code) {
    case Authenticated:
        return QStringLiteral("Authenticated");
    case Uploading:
        return QStringLiteral("uploading...");
    case GoingOffline:
        return QStringLiteral("going Offline...");
    case GoingOnline:
        return QStringLiteral("going Online...");
    case Offline:
        return QStringLiteral("Offline");
    case Online:
        return QStringLiteral("Online");
    case Timeout:
        return QStringLiteral("timeout...");
    case TemplateFailed:
        return QStringLiteral("Template NOT found or too big");
    case FtpError:
        return QStringLiteral("FTP error");
    case AuthenticationFailed:
        return QStringLiteral("Authentication failed...");
    case FailedRetry:
        return QStringLiteral("...failed/retry");
    default:
        return {};
    }
}
