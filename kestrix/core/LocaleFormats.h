#pragma once

#include <QLocale>
#include <QString>

// The user's regional time format without the time-zone field Qt adds to
// its long form, as desktop systems show a "long time".
QString longTimeFormat(const QLocale &locale);
