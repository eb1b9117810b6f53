// The connection records' rules and the connection file: endpoints and
// protocols, where the file lives, its archive framing, saving in one step,
// a file that cannot be written, and damaged or hostile files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ConnectionsFixture.h"
#include "UiDriver.h"
#include "connect/ConnectionFile.h"

using namespace connecttest;

namespace {

// One endpoint in its three forms: as typed, as kept in the record, and as shown again in a
// dialog.
struct EndpointCase {
  int protocol;
  const char* typed;
  const char* stored;
  const char* shown;
};

TEST(EndpointRules, StoredAndShownForms) {
  // The prefix has six characters and counts only when complete. "\pip" lacks the end of it, so it
  // is taken as a name and stored as "\pipe\" followed by "\pip"; showing it removes the first six
  // characters again. An empty name is stored as the prefix alone and shown as empty.
  const EndpointCase cases[] = {
      // A bare pipe name gets the prefix and is shown bare again.
      {2, "corvid", "\\pipe\\corvid", "corvid"},
      // The prefix in capitals is not doubled, and is hidden when shown.
      {2, "\\PIPE\\corvid", "\\PIPE\\corvid", "corvid"},
      {2, "\\pipe\\", "\\pipe\\", ""},
      {2, "\\pip", "\\pipe\\\\pip", "\\pip"},
      {2, "", "\\pipe\\", ""},
      // Other protocols keep the endpoint as it is, prefix or not.
      {0, "\\pipe\\corvid", "\\pipe\\corvid", "\\pipe\\corvid"},
      {0, "4999", "4999", "4999"},
      {1, "\\pipe\\x", "\\pipe\\x", "\\pipe\\x"},
  };
  for (const EndpointCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.protocol) + " " + c.typed);
    // The two directions are checked apart: DisplayEndpoint gets the stored form from the table,
    // not the result of StoredEndpoint, so an error in one cannot hide an error in the other.
    EXPECT_EQ(StoredEndpoint(c.protocol, c.typed), c.stored);
    EXPECT_EQ(DisplayEndpoint(c.protocol, c.stored), c.shown);
  }
  // An unknown protocol's index shows the stored endpoint unchanged.
  EXPECT_EQ(DisplayEndpoint(kUnknownProtocolIndex, "\\pipe\\corvid"), "\\pipe\\corvid");
  EXPECT_EQ(NamedPipePrefix, "\\pipe\\");
}

TEST(EndpointRules, ProtocolTableAndIndexOfARecord) {
  const char* sequences[] = {"ncacn_ip_tcp", "ncacn_nb_nb", "ncacn_np"};
  const char* names[] = {"TCP/IP", "NetBIOS over NetBEUI", "Named Pipe"};
  // Position in the table and id must stay equal, because the protocol index is used as the id.
  // Reordering the table would break this.
  for (int i = 0; i < kServerProtocolCount; ++i) {
    EXPECT_EQ(ServerProtocols[i].id, i);
    EXPECT_STREQ(ServerProtocols[i].protocolSequence, sequences[i]);
    EXPECT_STREQ(ServerProtocols[i].displayName, names[i]);
    EXPECT_EQ(ProtocolIndexOf(Record("S", "a", sequences[i], "1")), i);
  }
  // Exact comparison: another spelling is not in the table.
  EXPECT_EQ(ProtocolIndexOf(Record("S", "a", "NCACN_NP", "1")), kUnknownProtocolIndex);
  EXPECT_EQ(ProtocolIndexOf(Record("S", "a", "", "1")), kUnknownProtocolIndex);
}

TEST(FilePathRule, FolderOfTheProgramOrTheWindowsDirectory) {
  struct Case {
    const char* exe;
    // Whether the file exists beside the program is passed in, so the rule can be checked for any
    // path without touching the disk.
    bool beside;
    // The directory may already end in a backslash, as "C:\" does; the result must then not
    // contain a second one.
    const char* windows;
    const char* expected;
  } cases[] = {
      {"C:\\Delphi\\Bin\\delphi32.exe", true, "C:\\WINDOWS", "C:\\Delphi\\Bin\\CorvidServers.dat"},
      {"C:\\Delphi\\Bin\\delphi32.exe", false, "C:\\WINDOWS", "C:\\WINDOWS\\CorvidServers.dat"},
      {"C:\\Delphi\\Bin\\delphi32.exe", false, "C:\\", "C:\\CorvidServers.dat"},
      {"\\\\srv\\apps\\ide.exe", true, "C:\\WINDOWS", "\\\\srv\\apps\\CorvidServers.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ChooseServerConnectionFilePath(c.exe, c.beside, c.windows), c.expected);
  }
  EXPECT_STREQ(ScmServerConnection::m_ksServerConnectionDB, "CorvidServers.dat");
}

TEST(FilePathRule, BesideTheExecutableOnlyWhenTheFileIsThere) {
  // The name is appended without a separator below, so the folder has to end in a backslash.
  const std::string folder = zeztest::ExeFolder();
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  std::string inWindows = std::string(windows) + "\\CorvidServers.dat";
  std::string beside = folder + "CorvidServers.dat";
  // A file left beside the program by an earlier run would win over the Windows directory and
  // spoil the first check.
  DeleteFileA(beside.c_str());

  // Missing beside the program: the Windows directory, whether the file is
  // there or not.
  DeleteFileA(inWindows.c_str());
  EXPECT_EQ(FindServerConnectionFilePath(), inWindows);
  // Two zero bytes are a count of 0, a valid empty list. The explicit length is needed because a
  // plain C string would end at the first zero.
  WriteBytes(inWindows, std::string("\0\0", 2));
  EXPECT_EQ(FindServerConnectionFilePath(), inWindows);
  // This has to be asked before the file appears beside the program. The first answer is kept, so
  // asking later for the first time would give the other path.
  EXPECT_EQ(ServerConnectionFilePath(), inWindows);  // computed once, the first time

  WriteBytes(beside, std::string("\0\0", 2));
  // FindServerConnectionFilePath looks at the disk on each call, so it sees the new file while the
  // kept path stays the same.
  EXPECT_EQ(FindServerConnectionFilePath(), beside);
  EXPECT_EQ(ServerConnectionFilePath(), inWindows);  // kept for the process
  // Both files are removed so that later tests do not find them.
  DeleteFileA(beside.c_str());
  DeleteFileA(inWindows.c_str());
}

// ---------------------------------------------------------------- framing

std::string Le(std::uint32_t value, int bytes) {
  // Gives the low bytes of a value, lowest first: Le(300, 2) is 0x2C, 0x01. At most 4 bytes may be
  // asked for, because shifting a 32-bit value by 32 is undefined.
  std::string out;
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

TEST(ConnectionFileFormat, CountAndKeysAsTheArchiveWritesThem) {
  ServerConnectionMap list;
  ScmServerConnection main = Record("Main", "srv1", "ncacn_ip_tcp", "4999");
  list["Main"] = std::make_unique<ScmServerConnection>(main);
  std::string record;
  // The expected record bytes come from Serialize itself, so this test covers the framing around a
  // record, not the layout inside it.
  main.Serialize(record);
  // The count is a 16-bit word and a short key has a one-byte length: 1, then 4, then "Main", then
  // the record.
  EXPECT_EQ(EncodeServerConnections(list), Le(1, 2) + Le(4, 1) + "Main" + record);

  // A key of 300 characters: 0xFF and a 16-bit length.
  std::string longKey(300, 'k');
  ServerConnectionMap one;
  one[longKey] =
      std::make_unique<ScmServerConnection>(Record(longKey, "a", "ncacn_np", "\\pipe\\p"));
  std::string bytes = EncodeServerConnections(one);
  // The header takes 2 + 1 + 2 = 5 bytes, so the key itself starts at offset 5.
  EXPECT_EQ(bytes.substr(0, 5), Le(1, 2) + Le(0xFF, 1) + Le(300, 2));
  EXPECT_EQ(bytes.substr(5, 300), longKey);

  // 0xFFFF entries or more: the word 0xFFFF and a 32-bit count.
  ServerConnectionMap many;
  // 65535 is the smallest count that needs the long form, because the word 0xFFFF is itself the
  // mark for it. The keys run from S0 to S65534.
  for (int i = 0; i < 0xFFFF; ++i) {
    std::string key = "S" + std::to_string(i);
    many[key] = std::make_unique<ScmServerConnection>(Record(key, "h", "ncacn_ip_tcp", "1"));
  }
  std::string big = EncodeServerConnections(many);
  EXPECT_EQ(big.substr(0, 6), Le(0xFFFF, 2) + Le(0xFFFF, 4));
  ServerConnectionMap back;
  // Reading the long form back shows that the decoder takes the 32-bit count and still reaches the
  // last entry.
  EXPECT_TRUE(DecodeServerConnections(big, back));
  EXPECT_EQ(back.size(), many.size());
  EXPECT_EQ(back["S65534"]->ServerDescription(), "S65534");

  // And below it a word.
  many.erase("S0");
  // One entry fewer makes 65534, or 0xFFFE, which still fits the plain word.
  EXPECT_EQ(EncodeServerConnections(many).substr(0, 2), Le(0xFFFE, 2));
}

// ---------------------------------------------------------- save and load

class ConnectionFileTest : public ConnectionsTest {};

TEST_F(ConnectionFileTest, SaveAndLoadGiveTheListBack) {
  Add(Record("Main server", "srv1.example.com", "ncacn_ip_tcp", "4999"));
  Add(Record("Pipes", "build-pc", "ncacn_np", "\\pipe\\corvid"));
  Add(Record("Old", "legacy", "ncacn_nb_nb", "12"));
  // A description of 400 characters needs the longer length form; address and endpoint are at the
  // 64 characters that the dialog allows.
  Add(Record(std::string(400, 'd'), std::string(64, 'a'), "ncacn_ip_tcp", std::string(64, '9')));
  const std::string before = ListText();
  ASSERT_TRUE(SaveServerConnections());
  EXPECT_EQ(LeftoverNewFiles(m_path), 1) << "only the file itself";
  {
    // The lock is held while the shared list is read and cleared, and the block ends before the
    // load is called.
    fw::LockGuard guard(SessionLock);
    EXPECT_EQ(FileBytes(m_path), EncodeServerConnections(ServerConnections()));
    // Emptied so that the entries seen after the load can only have come from the file.
    ServerConnectionList.clear();
  }
  LoadServerConnections();
  EXPECT_EQ(ListText(), before);

  // A later save replaces the file whole; an empty list is a count of 0.
  {
    fw::LockGuard guard(SessionLock);
    ServerConnections().clear();
  }
  ASSERT_TRUE(SaveServerConnections());
  // The file shrinks to two bytes, so nothing of the longer earlier content remains behind the
  // count.
  EXPECT_EQ(FileBytes(m_path), Le(0, 2));
  EXPECT_EQ(LeftoverNewFiles(m_path), 1);
}

TEST_F(ConnectionFileTest, ALoadReplacesTheListAndAMissingFileEmptiesIt) {
  Add(Record("A", "a", "ncacn_ip_tcp", "1"));
  ASSERT_TRUE(SaveServerConnections());
  Add(Record("B", "b", "ncacn_ip_tcp", "2"));  // in memory only
  // The load replaces the list and does not merge into it, so the unsaved "B" is gone.
  LoadServerConnections();
  EXPECT_EQ(ListText(), "A=A|a|ncacn_ip_tcp|1\n");
  RemoveFile();
  // A missing file counts as an empty list, so "A" does not survive in memory either.
  LoadServerConnections();
  EXPECT_EQ(ListText(), "");
}

TEST_F(ConnectionFileTest, AFileThatCannotBeWrittenKeepsTheListAndTellsOnce) {
  Add(Record("A", "a", "ncacn_ip_tcp", "1"));
  ASSERT_TRUE(SaveServerConnections());
  // Kept to show at the end that the failed saves did not change a byte of the file.
  const std::string saved = FileBytes(m_path);
  // Held open by another program that shares nothing: it cannot be replaced.
  HANDLE held = CreateFileA(m_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  // The list now differs from the file, so a save has something to lose.
  Add(Record("B", "b", "ncacn_ip_tcp", "2"));
  {
    ui::Driver driver;
    driver.Expect(ui::Match::Box("will be lost when the IDE closes"), [&](ui::Window& w) {
      EXPECT_EQ(w.MessageIcon(), ui::BoxIcon::Exclamation);
      // The warning names the full path, so the user can tell which file could not be written.
      EXPECT_NE(w.MessageText().find(m_path), std::string::npos) << w.MessageText();
      w.Answer(IDOK);
    });
    EXPECT_FALSE(SaveServerConnections());
    driver.Verify();
    // Told once: the next failures say nothing (any box would fail the test).
    Add(Record("C", "c", "ncacn_ip_tcp", "3"));
    EXPECT_FALSE(SaveServerConnections());
    EXPECT_FALSE(SaveServerConnections());
    // The condition is always false, so the wait runs to its limit of 300 and gives a late box
    // time to appear.
    driver.Pump([] { return false; }, 300);
  }
  // The handle shares nothing, so it has to be closed before the test can read the file.
  CloseHandle(held);
  EXPECT_EQ(FileBytes(m_path), saved);
  // The failed attempts leave no temporary file beside the real one.
  EXPECT_EQ(LeftoverNewFiles(m_path), 1);
  EXPECT_EQ(ListText(), "A=A|a|ncacn_ip_tcp|1\nB=B|b|ncacn_ip_tcp|2\nC=C|c|ncacn_ip_tcp|3\n");

  // Writable again: saved; a later failure is told again.
  EXPECT_TRUE(SaveServerConnections());
  // Blocks the file a second time. The successful save in between ended the silence, so the next
  // failure has to warn again.
  held = CreateFileA(m_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ui::Driver driver;
  driver.ExpectMessageBox("will be lost", IDOK);
  EXPECT_FALSE(SaveServerConnections());
  driver.Verify();
  CloseHandle(held);
}

TEST_F(ConnectionFileTest, DescriptionStoredIgnoresCaseAndReadsTheFileAfresh) {
  EXPECT_FALSE(IsServerDescriptionStored("Main server"));  // no file
  Add(Record("Main server", "a", "ncacn_ip_tcp", "1"));
  EXPECT_FALSE(IsServerDescriptionStored("Main server"));  // not saved yet
  ASSERT_TRUE(SaveServerConnections());
  EXPECT_TRUE(IsServerDescriptionStored("Main server"));
  EXPECT_TRUE(IsServerDescriptionStored("MAIN SERVER"));
  EXPECT_TRUE(IsServerDescriptionStored("main Server"));
  // The whole description must match: neither a leading part nor the same text with a trailing
  // space counts as stored.
  EXPECT_FALSE(IsServerDescriptionStored("Main"));
  EXPECT_FALSE(IsServerDescriptionStored("Main server "));
  // Another program's save is seen at once.
  ServerConnectionMap other;
  other["Other"] =
      std::make_unique<ScmServerConnection>(Record("Other", "o", "ncacn_np", "\\pipe\\o"));
  // The file changes behind the list, which still holds "Main server" in memory. The answers below
  // follow the file, so the list is not consulted.
  WriteBytes(m_path, EncodeServerConnections(other));
  EXPECT_TRUE(IsServerDescriptionStored("other"));
  EXPECT_FALSE(IsServerDescriptionStored("Main server"));
}

// ------------------------------------------------------------ damaged files

// Three records and, for each, the offset at which its entry ends.
struct ValidFile {
  // Here ends[i] is the offset just past entry i, counted from the start of the file, and lines[i]
  // is the text ListText gives for that entry.
  std::string bytes;
  std::vector<std::size_t> ends;
  std::vector<std::string> lines;
};

ValidFile MakeValidFile() {
  ValidFile f;
  // The count must match the number of records below, or the undamaged file would not be valid.
  f.bytes = Le(3, 2);
  const ScmServerConnection records[] = {
      Record("Alpha", "alpha.example.com", "ncacn_ip_tcp", "4999"),
      Record("Beta", "beta", "ncacn_np", "\\pipe\\corvid"),
      Record("Gamma", "gamma", "ncacn_nb_nb", "7"),
  };
  for (const auto& r : records) {
    // An entry is the key followed by the record, and the key repeats the record's description;
    // the loader relies on the two being equal.
    ScmServerConnection::WriteArchiveString(f.bytes, r.ServerDescription());
    r.Serialize(f.bytes);
    f.ends.push_back(f.bytes.size());
    f.lines.push_back(r.ServerDescription() + "=" + r.ServerDescription() + "|" + r.ServerName() +
                      "|" + r.ServerProtocol() + "|" + r.ServerEndpoint() + "\n");
  }
  return f;
}

// Loads damaged bytes through the real file, so that reading the file is covered as well as
// decoding it.
class DamagedFileTest : public ConnectionsTest {
 protected:
  // Writes `bytes` as the connection file, loads it, and checks that the
  // file is untouched; returns the list.
  std::string LoadFrom(const std::string& bytes) {
    WriteBytes(m_path, bytes);
    LoadServerConnections();
    // Loading must not rewrite or remove a damaged file, so what could not be read is still there
    // afterwards.
    EXPECT_EQ(FileBytes(m_path), bytes) << "the file is left as it was";
    return ListText();
  }
};

TEST_F(DamagedFileTest, ACutShortFileKeepsTheRecordsBeforeTheCut) {
  ValidFile f = MakeValidFile();
  // The undamaged file has to load completely first, or the shorter cuts would prove nothing.
  ASSERT_EQ(LoadFrom(f.bytes), f.lines[0] + f.lines[1] + f.lines[2]);
  int cases = 0;
  // Tries each length from 0 up to one byte less than the whole file, so a cut falls inside every
  // field at least once.
  for (std::size_t length = 0; length < f.bytes.size(); ++length) {
    SCOPED_TRACE(length);
    std::string expected;
    // An entry counts only when its last byte is present: a length of ends[0] gives "Alpha", one
    // byte less gives an empty list.
    for (std::size_t i = 0; i < f.ends.size() && f.ends[i] <= length; ++i)
      expected += f.lines[i];
    EXPECT_EQ(LoadFrom(f.bytes.substr(0, length)), expected);
    ++cases;
  }
  // Guards against a loop that hardly ran, which would otherwise pass unnoticed.
  EXPECT_GT(cases, 100);
}

TEST_F(DamagedFileTest, HostileCountsAndLengthsGiveWhatPrecedesThem) {
  ValidFile f = MakeValidFile();
  // The entry for "Alpha" without the two count bytes: it starts at offset 2, so its length is
  // ends[0] - 2. The rows below put their own counts before it.
  const std::string first = f.bytes.substr(2, f.ends[0] - 2);
  std::string mismatched;  // a key that is not its record's description
  ScmServerConnection::WriteArchiveString(mismatched, "Other");
  Record("Alpha", "x", "ncacn_ip_tcp", "1").Serialize(mismatched);
  std::string badVersion;
  ScmServerConnection::WriteArchiveString(badVersion, "Alpha");
  // A record begins with its version as a 16-bit word. Version 2 is not accepted, so reading stops
  // there and keeps what came before.
  badVersion += Le(2, 2);
  // Counts and lengths are claims that the remaining bytes may not back up. A count of 0xFFFFFFFF
  // followed by one entry must give that entry alone, and a key said to be 4 GiB long with three
  // bytes present must give nothing.
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"empty file", "", ""},
      {"one byte", "\x01", ""},
      {"count 4 thousand million, no entries", Le(0xFFFF, 2) + Le(0xFFFFFFFFu, 4), ""},
      {"count 4 thousand million, one entry", Le(0xFFFF, 2) + Le(0xFFFFFFFFu, 4) + first,
       f.lines[0]},
      {"count 0xFFFF cut before its 32 bits", Le(0xFFFF, 2) + Le(1, 2), ""},
      {"key of 4 GiB", Le(1, 2) + Le(0xFF, 1) + Le(0xFFFF, 2) + Le(0xFFFFFFFFu, 4) + "abc", ""},
      {"key of 64 KiB - 2 with 3 bytes", Le(1, 2) + Le(0xFF, 1) + Le(0xFFFE, 2) + "abc", ""},
      {"record text of 4 GiB after a good entry",
       Le(2, 2) + first + Le(1, 1) + "X" + Le(1, 2) + Le(0xFF, 1) + Le(0xFFFF, 2) +
           Le(0xFFFFFFFFu, 4),
       f.lines[0]},
      {"key differs from the record's description", Le(2, 2) + first + mismatched, f.lines[0]},
      {"unknown record version", Le(2, 2) + first + badVersion, f.lines[0]},
      {"count 0 with data after it", Le(0, 2) + first, ""},
      {"data after the last entry", Le(1, 2) + first + "garbage", f.lines[0]},
      {"the same key twice: the later wins", Le(2, 2) + first + first, f.lines[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadFrom(c.bytes), c.expected);
  }
}

TEST_F(DamagedFileTest, RandomDamageNeverGivesMoreThanTheFileHeld) {
  ValidFile f = MakeValidFile();
  // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
  std::mt19937 random(20261223);
  int cases = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = f.bytes;
    // Between one and four bytes are overwritten; fewer may really change, since a position can
    // repeat or receive its old value.
    int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i)
      bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
    // About a third of the rounds also cut the file, to a length below the full one and possibly
    // 0.
    if (random() % 3 == 0)
      bytes.resize(random() % bytes.size());
    ServerConnectionMap list;
    DecodeServerConnections(bytes, list);
    // A damaged count may claim more, but the bytes hold only three entries. Whatever is accepted
    // must still have a key equal to its record's description.
    EXPECT_LE(list.size(), 3u);
    for (const auto& [key, record] : list)
      EXPECT_EQ(key, record->ServerDescription());
    ++cases;
  }
  // And one through the file, the way the library reads it.
  std::string bytes = f.bytes;
  // ends[1] is the length byte of the third key, so one further is its first letter. "G", 0x47,
  // becomes 0x1D, and the key no longer equals the description "Gamma".
  bytes[f.ends[1] + 1] ^= 0x5A;
  std::string loaded = LoadFrom(bytes);
  // Only the first two lines are compared, since the damage lies behind them and must not affect
  // them.
  EXPECT_EQ(loaded.substr(0, f.lines[0].size() + f.lines[1].size()), f.lines[0] + f.lines[1]);
  EXPECT_EQ(cases, 300);
}

}  // namespace
