#include "KnownServers.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Errors.h"
#include "fs/Fs.h"
#include "workspace/WorkspaceRecord.h"

namespace corvid {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Written beside the old file and moved over it: a run stopped half way
// leaves the old file whole.
void WriteWhole(const std::string& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec);
  dadorer::fs::WriteAtomic(file, text, true, true);
}

}  // namespace

std::string KnownServers::DefaultFile() {
  std::string folder = dadorer::workspace::RecordFolder();
  if (folder.empty())
    Fail("no state folder for the known-servers file (set HOME or XDG_STATE_HOME)");
  return folder + "known-servers";
}

std::string KnownServers::AddressOf(const ScmServerConnection& record) {
  std::string host = Lower(record.ServerName());
  if (host.find(':') != std::string::npos)
    host = "[" + host + "]";
  return host + ":" + record.ServerEndpoint();
}

std::map<std::string, KnownServers::Entry> KnownServers::Load() const {
  std::map<std::string, Entry> out;
  std::ifstream in(m_file, std::ios::binary);
  if (!in)
    return out;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    std::string kind, address, value;
    words >> kind >> address >> value;
    bool good = !address.empty() && !value.empty();
    if (good && kind == "server" && value.rfind("SHA256:", 0) == 0) {
      out[address].key = value;
      continue;
    }
    if (good && kind == "pin" && value.size() == 1 && value[0] >= '0' && value[0] <= '3') {
      std::string project;
      std::getline(words, project);
      if (!project.empty() && project[0] == ' ')
        project.erase(0, 1);
      out[address].pins[project] |= value[0] - '0';
      continue;
    }
    Fail("the known-servers file " + m_file + " is damaged at line " + std::to_string(number) +
         "; correct or remove that line");
  }
  return out;
}

void KnownServers::Apply(ScmServerConnection& record) const {
  auto all = Load();
  auto it = all.find(AddressOf(record));
  if (it == all.end())
    return;
  record.SetServerKeyFingerprint(it->second.key);
  std::map<std::string, int> pins = record.ProjectPins();
  for (const auto& [project, flags] : it->second.pins)
    pins[project] |= flags;
  record.SetProjectPins(pins);
}

void KnownServers::Keep(const ScmServerConnection& record) const {
  auto all = Load();
  Entry& e = all[AddressOf(record)];
  if (!record.ServerKeyFingerprint().empty())
    e.key = record.ServerKeyFingerprint();
  for (const auto& [project, flags] : record.ProjectPins())
    if (project.find_first_of("\r\n") == std::string::npos)
      e.pins[Lower(project)] |= flags;
  std::string text =
      "# The Corvid servers this user trusts, written by corvid: each server's signing key\n"
      "# and what its projects asked for (1 passwords checked, 2 encryption).\n";
  for (const auto& [address, entry] : all) {
    if (!entry.key.empty())
      text += "server " + address + " " + entry.key + "\n";
    for (const auto& [project, flags] : entry.pins)
      if (flags)
        text += "pin " + address + " " + std::to_string(flags) + " " + project + "\n";
  }
  WriteWhole(m_file, text);
}

}  // namespace corvid
