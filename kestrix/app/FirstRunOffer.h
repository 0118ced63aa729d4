#pragma once

class QCommandLineParser;
class QWidget;

// The run command's first start in a directory without settings
// (kestrix --first-run): the demo, a first link, or Kestrix as it is.
namespace FirstRunOffer {

enum class Choice { AsUsual, Demo, SetUpALink };

// Offered with --first-run, when no other directory is named and the
// working directory holds no Kestrix.INI.
bool wanted(const QCommandLineParser &parser);

// Asks in a dialog of its own.
Choice ask(QWidget *parent = nullptr);

} // namespace FirstRunOffer
