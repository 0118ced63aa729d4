#pragma once

#include <QString>

// Status codes of a link or a run: negative codes are busy states, 0 and 1
// the two results, every code above 10 an error.
namespace LinkStatus {
constexpr qint16 Authenticated = -4;
constexpr qint16 Uploading = -3;
constexpr qint16 GoingOffline = -2;
constexpr qint16 GoingOnline = -1;
constexpr qint16 Offline = 0;
constexpr qint16 Online = 1;
constexpr qint16 Timeout = 11;
constexpr qint16 TemplateFailed = 13;
constexpr qint16 FtpError = 14;
constexpr qint16 AuthenticationFailed = 15;
constexpr qint16 FailedRetry = 16;
constexpr qint16 AddressLost = 17;

// The status line text of a code; empty for 17 and unknown codes, which
// leave the status line as it is.
QString text(qint16 code);

inline bool isError(qint16 code) { return code > 10; }
inline bool isBusy(qint16 code) { return code < 0; }
} // namespace LinkStatus
