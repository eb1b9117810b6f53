// The servers this user trusts, in "known-servers" in the user's state
// folder: for each server address the fingerprint of the signing key it
// showed on first contact, and what each of its projects once asked for
// (passwords checked, encrypted transmissions), which only ever rises.
//
//   server HOST:PORT SHA256:...
//   pin HOST:PORT FLAGS PROJECT     (FLAGS: 1 security, 2 encryption)
//
// Lines starting with "#" are comments. The file is rewritten whole in one
// step and is readable by its owner only.
#pragma once

#include <map>
#include <string>

#include "dadorer/ScmServerConnection.h"

namespace corvid {

class KnownServers {
 public:
  // "known-servers" in the user's state folder.
  static std::string DefaultFile();
  explicit KnownServers(std::string file) : m_file(std::move(file)) {}

  const std::string& File() const { return m_file; }
  // The record with what the file pins for its address. Throws CliError for
  // a damaged file.
  void Apply(ScmServerConnection& record) const;
  // Keeps the record's key and pins (raised, never lowered), written at once.
  void Keep(const ScmServerConnection& record) const;

 private:
  struct Entry {
    std::string key;
    std::map<std::string, int> pins;
  };
  std::map<std::string, Entry> Load() const;
  static std::string AddressOf(const ScmServerConnection& record);
  std::string m_file;
};

}  // namespace corvid
