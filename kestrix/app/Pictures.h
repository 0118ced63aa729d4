#pragma once

#include "core/Picture.h"

#include <QIcon>

// The icon resource of each picture the tracker shows.
QIcon pictureIcon(Picture picture);
QIcon programIcon();
