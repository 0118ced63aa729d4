#pragma once

#include <QtGlobal>

class Tracker;

// Runs that publish each active link's page over FTP, one link after the
// other, and the status routine through which every link state shows.
class PublishRun
{
public:
    explicit PublishRun(Tracker &tracker);

    // A run over all active links (slot 0) or of one link alone (1..5).
    void GoOnline(int slot = 0);
    void GoOffline(int slot = 0);
    // Leaves no run, mail check or time query running.
    void AbortAll();
    // Shows and records a status code.
    void ShowLinkStatus(qint16 code);

    // Timer handlers.
    void onTimerFatal();
    void onUploadTimer();
    void onDisconnectTimer();

    // FTP component notices.
    void onFtpError(int number, const QString &description);
    void onFtpStateChanged();
    void onFtpProtocolStateChanged(int state);
    void onFtpLogonComplete();
    void onFtpTransferProgress(int transferState, qint64 bytes);

private:
    Tracker &m_tracker;
};
