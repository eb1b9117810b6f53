// Reading one text value of an open registry key, as the library reads the
// project bindings and the workstation's folder.
#pragma once

#include <windows.h>

#include <string>

// Reads `valueName` of `key` into a buffer of 260 bytes that carries one
// spare zero byte, so a value stored without its terminator still ends.
// False when the value is missing, is not a text, or holds 260 characters
// or more (it did not fit); `text` is then left alone.
bool ReadRegistryText(HKEY key, const char* valueName, std::string& text);
