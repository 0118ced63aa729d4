#pragma once

#include <QString>

class Tracker;

// Finds the machine's own address by holding a TCP connection to one of
// the configured servers and reading the local end of it.
class AddressProbe
{
public:
    explicit AddressProbe(Tracker &tracker);

    void RefreshAddress();
    // Restarts the probe timer at 15,000 ms.
    void ArmReconnectWatch();

    void onTimerReconnect();
    void onConnected();
    void onDataArrival(qint64 bytes);
    void onClosedByPeer();
    void onError(int number, const QString &description);

private:
    Tracker &m_tracker;
};
