// Where corvid's output goes on Windows. Its texts are UTF-8: written to a
// console through the wide call (so every character shows whatever the code
// page), and to a file or pipe in the console's code page, except JSON,
// which is always UTF-8, and the bytes of a revision, which pass unchanged.
// Natively the streams are left as they are.
#pragma once

namespace corvid {

enum class OutputKind { Text, Json, Bytes };

// Standard output and error through the rules above (from main, once).
void UseConsoleStreams();
// What standard output carries from now on (standard error is always text).
void SetOutputKind(OutputKind kind);
// Writes what is still held.
void FlushConsole();

}  // namespace corvid
