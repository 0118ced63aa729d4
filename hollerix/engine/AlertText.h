#pragma once

#include "ICommandRunner.h"

#include <QByteArray>
#include <QString>

#include <vector>

class CItem;

// What the alerts of a timed cycle say about its targets: the lines under
// the message box's text and the variables the alert command gets.
//
// The command's variables:
//   HOLLERIX_FAILED           one line per target reported failing,
//   HOLLERIX_RECOVERED        one line per target that answers again,
//   HOLLERIX_FAILED_COUNT,
//   HOLLERIX_RECOVERED_COUNT  how many there are, in decimal.
// A line is the address, a blank and the port checked, or "ICMP"; lines are
// separated by line feeds, with none after the last. In the address a
// control byte, and a byte that is no part of well-formed UTF-8, is written
// as \xHH and a backslash as \\ (EscapedText::escapeToUtf8), so that no
// address can add a line; the port is the last word of its line. A list
// longer than maxVariableBytes stops at a whole line, and
// HOLLERIX_FAILED_TRUNCATED or HOLLERIX_RECOVERED_TRUNCATED is 1 then (0
// otherwise); the counts are always whole.
namespace AlertText {

struct Targets
{
    std::vector<const CItem *> failed;
    std::vector<const CItem *> recovered;
};

// A variable's value stays well below the system's bound on one variable
// (128 KiB on Linux).
constexpr qsizetype maxVariableBytes = 100000;
// Lines the message box shows of each list; the rest are counted.
constexpr int maxMessageLines = 20;

// "example.org (port 80)", "127.0.0.1 (ICMP)".
QString messageLine(const CItem &target);
// "example.org 80", "127.0.0.1 ICMP".
QByteArray variableLine(const CItem &target);

// The lines under "One or more connection failed!": the failed targets and,
// when withRecovered, "Recovered:" and the recovered ones.
QString failureDetails(const Targets &targets, bool withRecovered);
// The text and lines of the notice that targets answer again.
QString recoveryText();
QString recoveryDetails(const Targets &targets);

ICommandRunner::Environment environment(const Targets &targets);

} // namespace AlertText
