// Ctrl-C: long runs (an import, a check-in of many files) stop between two
// files and drop their change set, so the project keeps all of the run or
// none of it. The first Ctrl-C only raises a flag that the run polls; the
// library's own transaction in flight always finishes.
#pragma once

namespace corvid {

void InstallInterruptHandler();
bool Interrupted();
// Throws CliError (exit 2) when Ctrl-C was pressed.
void ThrowIfInterrupted(const char* whatIsDropped);

}  // namespace corvid
