// The binding of each Delphi project to its Corvid project: one string value
// per IDE project under the current user's part of the registry. The store
// never reports an error: a binding that cannot be written leaves the project
// unbound, one that cannot be read counts as absent.
#pragma once

#include <string>

// Root of all bindings under HKEY_CURRENT_USER (ends in a backslash) and the
// name of the value that holds the locator.
extern const char* const BindingRoot;
extern const char* const BindingValueName;

// The key name of an IDE project: folder, a backslash and name, with every
// backslash turned into a forward slash so that the whole identity names one
// key and never a nested path.
std::string BindingKeyName(const std::string& folder, const std::string& name);

void WriteBinding(const std::string& keyName, const std::string& valueName,
                  const std::string& text);
// Empty text when the key or value is missing, the value does not fit in 259
// characters, or it is not a string.
std::string ReadBinding(const std::string& keyName, const std::string& valueName);
void DeleteBinding(const std::string& keyName);
