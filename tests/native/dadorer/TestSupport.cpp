/*
 * Gives the tests their scratch projects, file helpers and direct SQLite access. SetUp builds a
 * folder tree of its own for the running test and points the workspace record and both notify
 * objects at it or at the fixture's sink; Create, Open and AddText then work inside that tree, and
 * TearDown removes it. Create has to run before Open, which expects the project file to exist.
 */
#include "TestSupport.h"

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "dadorer/ScmTesting.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace dadtest {

void ExecSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
  // The message was allocated by SQLite and must go back through sqlite3_free, which accepts null
  // when there was no error.
  sqlite3_free(err);
  sqlite3_close(db);
}

long long QueryInt(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  long long v = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    // The statement has to be finalized before the close, since sqlite3_close refuses a connection
    // with open statements. A null statement is accepted.
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return v;
}

namespace {
// Password hashes at the full count cost about a second each; the tests use
// a small count (one test checks the default).
struct FastHashes {
  // Runs during static initialization, before main starts the tests. The count shows up in stored
  // hashes as $1000$.
  FastHashes() { dadorer::testing::SetPasswordHashIterations(1000); }
} g_fastHashes;

std::atomic<int> g_counter{0};

// Copies of the suite may run at once; each keeps to folders of its own.
long ProcessId() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}
}  // namespace

std::string Join(const std::string& folder, const std::string& name) {
  // The empty check guards back(). An empty folder therefore yields a path that begins with the
  // separator.
  if (!folder.empty() && (folder.back() == kSep))
    return folder + name;
  return folder + kSep + name;
}

void WriteFile(const std::string& path, const std::string& content) {
  // An existing file may be read-only, and then opening it for writing would fail.
  SetWritable(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as empty text, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool IsReadOnly(const std::string& path) {
  auto perms = std::filesystem::status(path).permissions();
  return (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

void SetWritable(const std::string& path) {
  // Errors are dropped and a missing file is left alone, so WriteFile can call this before
  // creating one.
  std::error_code ec;
  if (std::filesystem::exists(path, ec))
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
}

void ProjectFixture::SetUp() {
  InitPapiFromDll();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Test names can hold characters such as the slash of parameterized tests, which would split the
  // folder name.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  // The process id separates suites running at once and the counter separates tests within one, as
  // in dadtest_4711_0_UserTest_ChangingAPassword.
  auto dir =
      std::filesystem::temp_directory_path() /
      ("dadtest_" + std::to_string(ProcessId()) + "_" + std::to_string(g_counter++) + "_" + name);
  // A process id can come round again, so a folder left by an earlier run is cleared first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "work");
  root_ = dir.string() + kSep;
  work_ = (dir / "work").string() + kSep;
  projectPath_ = root_ + "Demo.cvp";
  // Each test keeps its own workspace record.
  std::filesystem::create_directories(dir / "state");
  dadorer::testing::SetWorkspaceRecordFolder((dir / "state").string());
  notify_.SetSink(&sink_);
  // Shares the sink with notify_, so a test can prove that the silent style kept an error from it.
  silent_.SetSink(&sink_);
}

void ProjectFixture::TearDown() {
  // Clean-up errors go into ec instead of being thrown.
  std::error_code ec;
  // Read-only files do not stop the clean-up.
  for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root_, ec);
}

std::unique_ptr<ScmDadorer> ProjectFixture::Create(bool security) {
  auto d = std::make_unique<ScmDadorer>(&notify_, "Demo", work_, "Demo", root_, "admin", "secret1",
                                        1, -1, 0);
  if (security)
    d->SetUseSecurity(&notify_, d->GetFirstUser(1), 1);
  return d;
}

std::unique_ptr<ScmDadorer> ProjectFixture::Open() {
  return std::make_unique<ScmDadorer>(&notify_, projectPath_);
}

ScmFile* ProjectFixture::AddText(ScmDadorer& d, const std::string& name, const std::string& content,
                                 int lock) {
  // AddFile is given just the name, so the content must already be in the working folder.
  WriteFile(work_ + name, content);
  return d.AddFile(&notify_, d.CurrentUser(), d.RootSubproject(&notify_), name, 1, "", "first", "",
                   0, 0, 0, lock, 0, 0, 1);
}

}  // namespace dadtest
