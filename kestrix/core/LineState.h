#pragma once

// Where the line the address probe watches stands. The probe alone moves
// it; every feature that must not start on a dead line asks ConnectionUp().
// The moments are those the LastUpdate box shows by its background.
class LineState
{
public:
    enum class Moment {
        Starting,            // from the start until the first probe: counts as up
        Connected,           // an address is known and its connection held
        Lost,                // the line broke, or Refresh IP let it go (red)
        NotConnected,        // a probe looks for a server (magenta)
        AskingPublicAddress, // connected, the address behind the NAT not yet known (magenta)
    };

    Moment moment() const { return m_moment; }
    // The machine counts as online: before the first probe and while an
    // address is known.
    bool ConnectionUp() const { return m_moment == Moment::Starting || m_moment == Moment::Connected; }

    // Returns whether the moment changed.
    bool set(Moment moment)
    {
        if (m_moment == moment)
            return false;
        m_moment = moment;
        return true;
    }

private:
    Moment m_moment = Moment::Starting;
};
