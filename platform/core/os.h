#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The few operating-system calls the portable services stand on; each system
// layer (linux/, windows/) implements them.
namespace platform::os {

// Full path of the running executable, links resolved; empty if unknown.
std::string ExecutablePath();
// Separator between a directory and a name in a path.
char PathSeparator();
// Starts the program at path with no arguments and no shell; its process id, or 0.
long Spawn(const std::string& path);
// Local time of day in seconds, with fractions.
double SecondsSinceMidnight();
// Milliseconds from a monotonic clock, wrapping at 2^32.
std::uint32_t TickCount();
// The languages the user reads, most wanted first, named the POSIX way ("pt_BR", "de").
std::vector<std::string> PreferredLanguages();

}  // namespace platform::os
