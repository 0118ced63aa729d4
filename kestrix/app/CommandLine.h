#pragma once

class QCommandLineParser;
class QString;

// What both programs tell of themselves: the application's name and
// version, and the help text's description with --help and --version.
// Each program adds its own options before processing the command line.
void describeKestrix(QCommandLineParser &parser);

// The options describeKestrix adds that both programs share:
//   --dir DIR             keep the files in DIR instead of the working directory
//   --config-home         keep them in ${XDG_CONFIG_HOME:-~/.config}/kestrix
//   --set-password SLOT   set the password of link1..link5 or mailbox1..mailbox5
//   --trust-host SLOT     accept the host key of link1..link5's sftp:// server
//   --demo                run on the demo directory (DemoDirectory)
namespace KestrixOptions {
QString dir();
QString configHome();
QString setPassword();
QString trustHost();
QString demo();
}

// Whether the command line asks for something that needs no window
// (--help, --version, --headless, --set-password, --trust-host), looked at before an
// application object exists, so that it works without a display.
bool needsNoWindow(int argc, char *argv[]);
