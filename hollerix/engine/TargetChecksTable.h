#pragma once

#include "TargetChecks.h"

#include <QtGlobal>

// The targets' checks, each distinct set held once for the whole process
// and named by a number, so that a target (CItem) keeps a 32-bit number in
// what was its padding instead of a pointer: a window shows hundreds of
// thousands of targets, and most have no checks (number 0). A set once
// entered stays until the program ends; there are as many as users make.
// Entering takes a lock; reading a set does not.
namespace TargetChecksTable {

// The number of the set equal to checks, entered if new; 0 for the
// defaults.
quint32 enter(const TargetChecks &checks);
// The set of a number enter() gave (the defaults for 0).
const TargetChecks &at(quint32 id);

} // namespace TargetChecksTable
