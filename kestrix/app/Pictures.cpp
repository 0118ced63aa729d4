#include "Pictures.h"

#include <QHash>

// The icons live in a static library, whose resources must be registered
// by hand before first use.
static void registerIcons()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(registered)
}

namespace {
QString resourceName(Picture picture)
{
    switch (picture) {
    case Picture::None: return {};
    case Picture::IconON: return QStringLiteral("IconON");
    case Picture::IconOFF: return QStringLiteral("IconOFF");
    case Picture::IconBUSY: return QStringLiteral("IconBUSY");
    case Picture::IconERROR: return QStringLiteral("IconERROR");
    case Picture::IconDISABLED: return QStringLiteral("IconDISABLED");
    case Picture::IconCOPY: return QStringLiteral("IconCOPY");
    case Picture::IconONmail: return QStringLiteral("IconONmail");
    case Picture::IconOFFmail: return QStringLiteral("IconOFFmail");
    case Picture::IconBUSYmail: return QStringLiteral("IconBUSYmail");
    case Picture::IconERRORmail: return QStringLiteral("IconERRORmail");
    case Picture::MailON: return QStringLiteral("MailON");
    case Picture::MailOFF: return QStringLiteral("MailOFF");
    case Picture::IconMAILon: return QStringLiteral("IconMAILon");
    case Picture::IconMAILcopy: return QStringLiteral("IconMAILcopy");
    default: break;
    }
    const int frame = int(picture) - int(Picture::AnimationFrame1) + 1;
    return QStringLiteral("AnimationFrame%1").arg(frame);
}
} // namespace

QIcon pictureIcon(Picture picture)
{
    registerIcons();
    static QHash<int, QIcon> cache;
    const auto found = cache.constFind(int(picture));
    if (found != cache.constEnd())
        return *found;
    const QString name = resourceName(picture);
    const QIcon icon = name.isEmpty() ? QIcon() : QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
    cache.insert(int(picture), icon);
    return icon;
}

QIcon programIcon()
{
    registerIcons();
    return QIcon(QStringLiteral(":/icons/KestrixApp.svg"));
}
