#pragma once

#include <QString>

// The files a program ships besides its binary (its help page, a module it
// loads): installed under the prefix's share/<program>/ or
// lib/<program>/modules/,
// found from where the running binary is, so that an installed tree still
// works when moved; in the build tree they lie beside the binary.
namespace InstalledData {

// The installed path of name when it is there, else the path beside the
// binary.
QString filePath(const QString &program, const QString &name);

// The same for a module of the program's own, which it loads at run time,
// in its private library directory. Works before any application object
// exists.
QString modulePath(const QString &program, const QString &name);

} // namespace InstalledData
