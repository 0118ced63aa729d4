#pragma once

// The pictures the tracker shows: state icons without and with waiting
// mail, the link and mailbox pictures, and the busy animation frames.
enum class Picture {
    None,
    IconON,
    IconOFF,
    IconBUSY,
    IconERROR,
    IconDISABLED,
    IconCOPY,
    IconONmail,
    IconOFFmail,
    IconBUSYmail,
    IconERRORmail,
    MailON,
    MailOFF,
    IconMAILon,   // drag picture of a mailbox icon
    IconMAILcopy, // drag picture of a mailbox icon over another one
    AnimationFrame1,
    AnimationFrame2,
    AnimationFrame3,
    AnimationFrame4,
    AnimationFrame5,
    AnimationFrame6,
    AnimationFrame7,
    AnimationFrame8,
};

// Frame n of the busy animation, n in 1..8.
inline Picture animationFrame(int n)
{
    return Picture(int(Picture::AnimationFrame1) + (n - 1));
}
