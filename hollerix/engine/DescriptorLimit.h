#pragma once

// How many files and sockets the process may hold open. Every probe in
// flight may hold a socket, so a cycle keeps no more in flight than the
// limit leaves room for.
namespace DescriptorLimit {

// Descriptors kept free for the program's own use while probes are in
// flight: name lookups, the log file, a list being saved.
constexpr int reserve = 32;

// Raises the soft limit to the hard one, as far as the system lets it; the
// limit only ever goes up.
void raiseSoftToHard();

// The descriptors this process may still open: the soft limit less those
// open now. Large when there is no limit.
int available();

// The probes a cycle may keep in flight when it asks for wanted: no more
// than available() less the reserve, and at least 1.
int probesAllowed(int wanted);
int probesAllowed(int wanted, int availableNow);

} // namespace DescriptorLimit
