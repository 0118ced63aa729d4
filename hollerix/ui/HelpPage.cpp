#include "HelpPage.h"

#include "common/InstalledData.h"

QString HelpPage::filePath()
{
    return InstalledData::filePath(QStringLiteral("hollerix"), QStringLiteral("Hollerix.html"));
}
