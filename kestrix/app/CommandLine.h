#pragma once

class QCommandLineParser;

// What both programs tell of themselves: the application's name and
// version, and the help text's description with --help and --version.
// Each program adds its own options before processing the command line.
void describeKestrix(QCommandLineParser &parser);
