#pragma once

#include <QByteArray>
#include <QString>

// kestrix --demo: Kestrix on a directory of its own,
// ${XDG_CACHE_HOME:-~/.cache}/kestrix/demo, whose one active link publishes
// the sample template into the folder www/ beside it, so that a newcomer
// sees the page with the machine's address at once. The demo sets no clock,
// checks no mail, asks no public address server: nothing leaves the machine.
namespace DemoDirectory {

// ${XDG_CACHE_HOME:-~/.cache}/kestrix/demo; XDG_CACHE_HOME counts only when
// it is an absolute path.
QString path();

// The demo's settings for the directory, the link publishing templatePath
// into directory/www/index.html.
QByteArray settings(const QString &directory, const QString &templatePath);

// Writes the settings (anew at each demo start: the directory is the
// demo's, not the user's) and makes www/. An error text, empty on success.
QString prepare(const QString &directory, const QString &templatePath);

// Whether the kernel's routing tables (/proc/net/route, /proc/net/ipv6_route)
// hold a default route; without one the page shows 127.0.0.1.
bool hasDefaultRoute(const QByteArray &ipv4Routes, const QByteArray &ipv6Routes);
bool hasDefaultRoute();

// What the demo says at its start: where the page is and, without a default
// route, that it shows 127.0.0.1.
QStringList notices(const QString &directory, bool defaultRoute);

} // namespace DemoDirectory
