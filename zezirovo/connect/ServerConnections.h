// Server connections: the protocol table, the rules by which an endpoint is
// stored and shown, the process-wide server connection list and the
// connection file that keeps it between runs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "projectlib/ProjectLibrary.h"
#include "session/Globals.h"

// One row of the protocol table: the id the dialogs keep, the RPC protocol
// sequence stored in a record, and the name the user sees.
struct ServerProtocolRow {
  int id;
  const char* protocolSequence;
  const char* displayName;
};

// The three rows, in id order; id 0 is the default of a new connection.
inline constexpr int kServerProtocolCount = 3;
extern const ServerProtocolRow ServerProtocols[kServerProtocolCount];
// The index ProtocolIndexOf gives a record whose protocol is not in the table.
inline constexpr int kUnknownProtocolIndex = 3;

// "\pipe\": the prefix of a stored named-pipe endpoint.
extern const std::string NamedPipePrefix;

// The endpoint as it goes into a record: a named pipe (id 2) typed without
// NamedPipePrefix (compared without regard to case) gets it in front; every
// other endpoint is kept as typed.
std::string StoredEndpoint(int protocolId, const std::string& endpoint);
// The endpoint as it is shown and edited: a named pipe (index 2) loses a
// leading NamedPipePrefix; every other endpoint is shown as stored.
std::string DisplayEndpoint(int protocolIndex, const std::string& storedEndpoint);
// The first table row whose protocol sequence equals the record's exactly,
// or kUnknownProtocolIndex.
int ProtocolIndexOf(const ScmServerConnection& connection);

// The process-wide server connection list (description -> record, owned;
// exact lookup). The first call in the process fills it from the connection
// file. Every use, this call included, is made holding SessionLock; records
// kept beyond the lock are copied.
ServerConnectionMap& ServerConnections();
// Helpers over that list that take SessionLock themselves: every stored
// description, and a copy of the record stored under `description` (exact
// comparison; false when there is none).
std::vector<std::string> ServerDescriptions();
bool FindServerConnection(const std::string& description, ScmServerConnection& copy);

// The connection file's full path: beside the running program's executable
// when the file is there, else in the Windows directory. Computed on the
// first call and kept for the process.
std::string ServerConnectionFilePath();
// The same rule applied afresh (the duplicate check looks again every time).
std::string FindServerConnectionFilePath();
// The rule itself: the folder of `exePath` when `fileBesideExe`, else
// `windowsDir`, with one backslash before the file name.
std::string ChooseServerConnectionFilePath(const std::string& exePath, bool fileBesideExe,
                                           const std::string& windowsDir);

// Empties the list and fills it from the connection file. A missing,
// unreadable or damaged file gives an empty list, or the records before the
// damage, and is left as it was.
void LoadServerConnections();
// Writes the whole list to the connection file, replacing the old file in
// one step (a failed save leaves the previous file whole). When the file
// cannot be written, the list stays in memory and the user is told, once
// until a save succeeds again, that the change will not outlive the IDE.
// Returns whether the file was written.
bool SaveServerConnections();
// Whether the connection file, read afresh, holds a connection whose
// description equals `description` without regard to case. A missing file
// holds none.
bool IsServerDescriptionStored(const std::string& description);
// Whether the list in memory holds such a description. It can hold
// connections that the file lacks, after a save that failed.
bool IsServerDescriptionListed(const std::string& description);
