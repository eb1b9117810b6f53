// Shared by the robustness tests and their writer process.
#pragma once

#include <dadorer/Dadorer.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace robust {

namespace fs = std::filesystem;

inline constexpr const char* kAdmin = "admin";
inline constexpr const char* kPassword = "admin-secret";
inline constexpr int kFiles = 6;

std::string FileName(int i);
std::string Folder(const fs::path& p);  // absolute, with a trailing separator
std::uint32_t Crc(const std::string& data);
std::string ReadFile(const fs::path& p);
void WriteFile(const fs::path& p, const std::string& data);
// A text of a few KB that differs in one line per `stamp`.
std::string Content(const std::string& stamp);
// Content(stamp) and lines of little redundancy, so that its revision stays
// larger than what the project file keeps itself even when compressed: it
// goes to the vault's pack.
std::string LargeContent(const std::string& stamp);

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& tag);
  ~TempDir();
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// An open project with its notify object, its logged-on administrator.
struct Session {
  ScmNotify notify{"Robustness test", kNotifySilent};
  std::unique_ptr<ScmDadorer> dadorer;
  ScmUser* user = nullptr;

  ScmFile* File(int i);
};

// Creates a project with security and the audit log on and kFiles files
// added from `work`; file 1 is left locked by the administrator.
void CreateProject(const fs::path& projectFile, const fs::path& work);
// Opens and logs on; the ScmException of a failure propagates.
void OpenProject(Session& s, const fs::path& projectFile);

// The text of an ScmException (released), for messages.
std::string Describe(ScmException* e);

// The test process re-executes itself as the writer of the crash test.
int WriterMain(int argc, char** argv);
inline constexpr const char* kWriterFlag = "--robust-writer";

}  // namespace robust
