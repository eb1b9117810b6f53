/*
 * Keeps the process-wide map of server connections and moves it between memory and the connection
 * file. The first call of ServerConnections() loads the map; later edits are made directly in it
 * and written out whole by SaveServerConnections. Loading and saving use a path fixed at its first
 * use, while the stored-duplicate check works the path out afresh and decodes into a map of its
 * own. SessionLock guards the map and is taken again by nested calls, so it has to be re-entrant.
 */
#include "connect/ServerConnections.h"

#include <windows.h>

#include "connect/ConnectionFile.h"
#include "framework/CriticalSection.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "res/connect_res.h"
#include "support/AnsiText.h"

// Each row must stand at the index equal to its id: StoredEndpoint is given an id and
// DisplayEndpoint an index, and both compare it with kNamedPipeId.
const ServerProtocolRow ServerProtocols[kServerProtocolCount] = {
    {0, "ncacn_ip_tcp", "TCP/IP"},
    {1, "ncacn_nb_nb", "NetBIOS over NetBEUI"},
    {2, "ncacn_np", "Named Pipe"},
};

const std::string NamedPipePrefix = "\\pipe\\";

namespace {

constexpr int kNamedPipeId = 2;

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  // The length test comes first, so a text shorter than the prefix cannot match.
  return text.size() >= prefix.size() && SameTextNoCase(text.substr(0, prefix.size()), prefix);
}

// Filled from the file once, before the first use of the list.
bool g_bConnectionsLoaded = false;
// A failed save has been reported; cleared by the next save that succeeds.
bool g_bSaveFailureShown = false;

std::string ExecutablePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0)
      return std::string();
    // A result equal to the buffer size means the path was cut off, so only a smaller one is
    // accepted. Otherwise the buffer doubles, from 260 to 520 and so on, and the call is repeated.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string WindowsDirectory() {
  char buffer[MAX_PATH + 1] = {};
  UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
  // When the buffer is too small the call returns the size it needs, so such a value is not a
  // length to copy.
  if (n == 0 || n >= sizeof buffer)
    return std::string();
  return std::string(buffer, n);
}

// The trailing backslash is kept: "C:\app\x.exe" gives "C:\app\". A path without a backslash gives
// an empty string.
std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string StoredEndpoint(int protocolId, const std::string& endpoint) {
  // The prefix is not added twice: "abc" becomes "\pipe\abc", while "\PIPE\abc" stays as typed.
  if (protocolId == kNamedPipeId && !StartsWithNoCase(endpoint, NamedPipePrefix))
    return NamedPipePrefix + endpoint;
  return endpoint;
}

std::string DisplayEndpoint(int protocolIndex, const std::string& storedEndpoint) {
  if (protocolIndex == kNamedPipeId && StartsWithNoCase(storedEndpoint, NamedPipePrefix))
    return storedEndpoint.substr(NamedPipePrefix.size());
  return storedEndpoint;
}

int ProtocolIndexOf(const ScmServerConnection& connection) {
  const std::string protocol = connection.ServerProtocol();
  for (int i = 0; i < kServerProtocolCount; ++i)
    if (protocol == ServerProtocols[i].protocolSequence)
      return i;
  return kUnknownProtocolIndex;
}

// The guard here ends on return, so it protects only the loading; the caller's own lock must cover
// the use of the reference.
ServerConnectionMap& ServerConnections() {
  fw::LockGuard guard(SessionLock);
  if (!g_bConnectionsLoaded) {
    // Set before the load, so a missing or unreadable file is not tried again on each call.
    g_bConnectionsLoaded = true;
    LoadServerConnections();
  }
  return ServerConnectionList;
}

std::vector<std::string> ServerDescriptions() {
  fw::LockGuard guard(SessionLock);
  std::vector<std::string> result;
  for (const auto& entry : ServerConnections())
    result.push_back(entry.first);
  return result;
}

bool FindServerConnection(const std::string& description, ScmServerConnection& copy) {
  fw::LockGuard guard(SessionLock);
  ServerConnectionMap& list = ServerConnections();
  auto found = list.find(description);
  if (found == list.end())
    return false;
  copy = *found->second;
  return true;
}

std::string ChooseServerConnectionFilePath(const std::string& exePath, bool fileBesideExe,
                                           const std::string& windowsDir) {
  std::string folder = fileBesideExe ? FolderOf(exePath) : windowsDir;
  // "C:\Windows" gets a backslash, while a folder from FolderOf or a root such as "C:\" already
  // ends in one.
  if (folder.empty() || folder.back() != '\\')
    folder += '\\';
  return folder + ScmServerConnection::m_ksServerConnectionDB;
}

std::string FindServerConnectionFilePath() {
  const std::string exePath = ExecutablePath();
  const std::string beside = FolderOf(exePath) + ScmServerConnection::m_ksServerConnectionDB;
  // An open without read or write access tells whether the file is there.
  HANDLE probe = CreateFileA(beside.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool there = probe != INVALID_HANDLE_VALUE;
  if (there)
    CloseHandle(probe);
  // Without a known executable folder the probe would have used a bare file name, resolved against
  // the current directory, so a hit there does not count.
  return ChooseServerConnectionFilePath(exePath, there && !FolderOf(exePath).empty(),
                                        WindowsDirectory());
}

std::string ServerConnectionFilePath() {
  static const std::string path = FindServerConnectionFilePath();
  return path;
}

void LoadServerConnections() {
  const std::string path = ServerConnectionFilePath();
  {
    fw::LockGuard guard(SessionLock);
    g_bConnectionsLoaded = true;
    // This destroys the old records, so pointers kept to them become invalid.
    ServerConnectionList.clear();
  }
  // The file is read before the lock is taken; only the list's change is under it.
  std::string bytes;
  ServerConnectionMap loaded;
  if (ReadConnectionFile(path, bytes))
    DecodeServerConnections(bytes, loaded);
  fw::LockGuard guard(SessionLock);
  ServerConnectionList = std::move(loaded);
}

bool SaveServerConnections() {
  const std::string path = ServerConnectionFilePath();
  std::string bytes;
  {
    fw::LockGuard guard(SessionLock);
    // The list is turned into bytes under the lock; this function holds no lock of its own while
    // it writes the file or shows the warning.
    bytes = EncodeServerConnections(ServerConnections());
  }
  std::string error;
  if (WriteConnectionFile(path, bytes, error)) {
    g_bSaveFailureShown = false;
    return true;
  }
  if (!g_bSaveFailureShown) {
    // Set before the box appears, so another failed save while it is open adds no second one. Two
    // failures, a success and a failure show two warnings.
    g_bSaveFailureShown = true;
    fw::WarningBox(fw::FormatResource(IDS_CONNECTIONS_NOT_SAVED, path.c_str(), error.c_str()));
  }
  return false;
}

bool IsServerDescriptionStored(const std::string& description) {
  std::string bytes;
  if (!ReadConnectionFile(FindServerConnectionFilePath(), bytes))
    return false;
  ServerConnectionMap stored;
  DecodeServerConnections(bytes, stored);
  for (const auto& entry : stored)
    if (SameTextNoCase(entry.first, description))
      return true;
  return false;
}

bool IsServerDescriptionListed(const std::string& description) {
  fw::LockGuard guard(SessionLock);
  // Scans the entries because the map's own lookup is exact: "main" must match a stored "Main".
  for (const auto& entry : ServerConnections())
    if (SameTextNoCase(entry.first, description))
      return true;
  return false;
}
