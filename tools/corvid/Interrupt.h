// Ctrl-C: long runs (an import, a check-in of many files) stop between two
// files and drop their change set, so the project keeps all of the run or
// none of it. The first Ctrl-C only raises a flag that the run polls; the
// library's own transaction in flight always finishes.
#pragma once

#include <cstddef>
#include <string>

namespace corvid {

void InstallInterruptHandler();
bool Interrupted();
// Throws CliError (exit 2) when Ctrl-C was pressed.
void ThrowIfInterrupted(const char* whatIsDropped);
void ThrowIfInterrupted(const std::string& whatIsDropped);
// What a run stopped after `done` of `total` files leaves: nothing (`none`:
// the change set is dropped) where a set lands whole; the files before the
// stop on a server too old to take a set in one request, whose changes
// reach it one by one.
std::string StoppedRun(bool setsLandWhole, std::size_t done, std::size_t total, const char* verb,
                       const char* none);

}  // namespace corvid
