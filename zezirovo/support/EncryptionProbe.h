// Whether the system's cryptographic service interface is present, so that a
// remote project can be offered encrypted transmissions.
#pragma once

#include <initializer_list>

// True when "ADVAPI32.DLL" exports all nine entry points the project
// library's encryption needs. The first call probes; later calls return the
// remembered answer. User-interface thread only.
bool IsEncryptionAvailable();

// How many times the probe has run in this process (0 or 1).
int EncryptionProbeCount();

// The probe itself, on any module and entry-point names: true when the
// module (found among the loaded ones, else loaded) exports every name. A
// module this call loaded is released again when a name is missing, and
// kept otherwise. For tests of the rule on other modules.
bool ProbeModuleForEntryPoints(const char* moduleName, std::initializer_list<const char*> names);
