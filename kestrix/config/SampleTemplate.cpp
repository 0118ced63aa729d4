#include "SampleTemplate.h"

#include "core/Records.h"

#include "common/InstalledData.h"

#include <QFile>
#include <QFileInfo>

QString SampleTemplate::installedPath()
{
    return InstalledData::filePath(QStringLiteral("kestrix"), QStringLiteral("templates/Kestrix_.htm"));
}

bool SampleTemplate::provideDefault(const QString &templatePath, const QString &sample)
{
    // Only the name a new link starts with: a template the user chose is
    // never written over, nor one that exists under the default name.
    if (templatePath != LinkProfile().Template || QFileInfo::exists(templatePath) || QFileInfo(templatePath).isSymLink())
        return false;
    if (!QFileInfo(sample).isFile())
        return false;
    if (!QFile::copy(sample, templatePath))
        return false;
    // The installed sample is read-only; the user's copy is theirs to edit.
    QFile::setPermissions(templatePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}
