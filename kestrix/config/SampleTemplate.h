#pragma once

#include <QString>

// The page template shipped with Kestrix: share/kestrix/templates/ under the
// install prefix, templates/ beside the program in the build tree. A new
// link's template is "Kestrix_.htm" in Kestrix's directory; the sample is
// put there when a link is set up on that name and no such file is there.
namespace SampleTemplate {

QString installedPath();

// Copies sample to the link's template path when that is the default name
// and no file of that name is there (relative to the working directory,
// Kestrix's directory). False when nothing was copied.
bool provideDefault(const QString &templatePath, const QString &sample = installedPath());

} // namespace SampleTemplate
