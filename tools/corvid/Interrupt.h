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
// What a run stopped after `done` of `total` files leaves: on a local project
// nothing (`none`: the change set is dropped); on a server project, whose
// changes reach it one by one, the files before the stop.
std::string StoppedRun(bool server, std::size_t done, std::size_t total, const char* verb,
                       const char* none);

}  // namespace corvid
