#pragma once

// The sound player interface is shared with Hollerix. The tracker's player
// must keep silent on a file that is missing or cannot be played, never
// give a substitute sound or a message, as QtSoundPlayer does.
#include "common/SoundPlayer.h"
