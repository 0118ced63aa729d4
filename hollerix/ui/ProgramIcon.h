#pragma once

#include <QIcon>

// The program's icon, drawn as a scalable picture.
QIcon programIcon();
