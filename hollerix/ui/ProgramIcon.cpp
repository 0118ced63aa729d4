#include "ProgramIcon.h"

QIcon programIcon()
{
    // The resources are linked in from a static library, so they are
    // registered by hand.
    Q_INIT_RESOURCE(icons);
    return QIcon(QStringLiteral(":/hollerix/icons/hollerix.svg"));
}
