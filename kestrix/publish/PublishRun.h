#pragma once

#include "PageRenderer.h"

#include "core/Picture.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class Timer;
class Tracker;

// Runs that publish each active link's page over FTP, one link after the
// other in slot order, and the status routine through which every link
// state shows. One attempt of one link is under way at a time; the fatal
// timer bounds it and is the only thing that moves a failed attempt on.
class PublishRun
{
public:
    explicit PublishRun(Tracker &tracker);
    ~PublishRun();

    // A run over all active links (slot 0) or of one link alone (1..5).
    void GoOnline(int slot = 0);
    void GoOffline(int slot = 0);
    // Leaves no run, mail check or time query running.
    void AbortAll();
    // Shows and records a status code.
    void ShowLinkStatus(qint16 code);

    // The step timeout in seconds for the direction, from its box, which is
    // rewritten with the value used.
    int stepTimeout(bool online);

    PageRenderer &renderer() { return m_renderer; }

    // Timer handlers.
    void onTimerFatal() { FatalTimeout(); }
    void onUploadTimer();
    void onDisconnectTimer();

    // FTP component notices.
    void onFtpError(int number, const QString &description);
    void onFtpStateChanged();
    void onFtpProtocolStateChanged(int state);
    void onFtpLogonComplete();
    void onFtpTransferProgress(int transferState, qint64 bytes);

private:
    void startRun(bool online, int slot);
    void PublishLink(bool online);
    void OpenLinkConnection();
    void authenticateWhenGreeted(quint64 attempt);
    void UploadPage();
    void NextLink();
    void settleLink();
    void FatalTimeout();
    void armUploadTimer();
    void setLinkIcon(int slot, Picture picture);
    bool isCurrent(quint64 attempt) const { return attempt == m_attempt; }

    Tracker &m_tracker;
    PageRenderer m_renderer;
    std::unique_ptr<Timer> m_pauseTimer; // the pause before a put
    bool m_pauseOver = false;
    // Every connection attempt and every link hand-over gets a new number;
    // a wait left over from an earlier one ends without acting.
    quint64 m_attempt = 0;
};
