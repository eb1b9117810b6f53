#include "ProjectMemory.h"

#include <cctype>
#include <map>
#include <mutex>
#include <set>

#include "ClientConnection.h"

namespace dadorer::remote {
namespace {

std::mutex g_mutex;
std::set<std::string> g_encrypted, g_proved;
std::map<std::string, std::string> g_keys;

std::string Lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Server names and project names compare without regard to case, as the
// server compares project names.
std::string Key(const ServerAddress& server, const std::string& project) {
  // The newlines keep the parts apart: without them address "ab" with endpoint "c" would share a
  // key with "a" and "bc".
  std::string key = Lower(server.protocol);
  key += '\n';
  key += Lower(server.address);
  key += '\n';
  key += Lower(server.endpoint);
  key += '\n';
  key += Lower(project);
  return key;
}

}  // namespace

void ProjectMemory::RememberEncryption(const ServerAddress& server, const std::string& project) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_encrypted.insert(Key(server, project));
}

bool ProjectMemory::EncryptionRequired(const ServerAddress& server, const std::string& project) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The second lookup finds the entry for the whole server, stored under an empty project.
  return g_encrypted.count(Key(server, project)) || g_encrypted.count(Key(server, std::string()));
}

void ProjectMemory::RememberProof(const ServerAddress& server, const std::string& project) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_proved.insert(Key(server, project));
}

bool ProjectMemory::ProofExpected(const ServerAddress& server, const std::string& project) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_proved.count(Key(server, project)) != 0;
}

void ProjectMemory::RememberKey(const ServerAddress& server, const std::string& fingerprint) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_keys.emplace(Key(server, std::string()), fingerprint);
}

std::string ProjectMemory::PinnedKey(const ServerAddress& server) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_keys.find(Key(server, std::string()));
  return it == g_keys.end() ? std::string() : it->second;
}

void ProjectMemory::ForgetAllForTests() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_keys.clear();
  g_encrypted.clear();
  g_proved.clear();
}

}  // namespace dadorer::remote
