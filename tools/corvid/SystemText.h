// corvid's texts are UTF-8 on every system. Where they meet the system (file
// paths, the environment, the command line's words) they are converted here
// and nowhere else: on Windows through the wide calls, so that a name the
// ANSI code page lacks still works; natively they pass as they are.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvid {

// A UTF-8 path as the file system's, and back.
std::filesystem::path PathOf(const std::string& utf8);
std::string TextOf(const std::filesystem::path& path);

// An environment variable's value in UTF-8, when it is set and not empty.
std::optional<std::string> EnvText(const char* name);

// Bytes from a file that may predate UTF-8 (a password file saved in the
// ANSI code page): as they are when they are UTF-8, else read in the ANSI
// code page (Windows; natively as they are).
std::string Utf8FromFileText(const std::string& bytes);

// The program's command-line words after its own name, in UTF-8 (on Windows
// read from the wide command line; argv is in the ANSI code page there).
std::vector<std::string> CommandLineWords(int argc, char** argv);

}  // namespace corvid
