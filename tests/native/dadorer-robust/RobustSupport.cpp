/*
 * Support for tests that work on real project files on disk. CreateProject writes kFiles small
 * texts into a work folder, adds them to a new project and closes it on return; OpenProject then
 * logs a Session on to it, and Session::File finds a file by the same FileName and Folder rules
 * that CreateProject used. The texts are computed from a stamp alone, so a caller can rebuild the
 * expected bytes later instead of storing them.
 */
#include "RobustSupport.h"

#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <dadorer/ScmTesting.h>

#include "store/TestHooks.h"

namespace robust {

std::string FileName(int i) {
  return "unit" + std::to_string(i) + ".pas";
}

std::string Folder(const fs::path& p) {
  std::string s = fs::absolute(p).lexically_normal().string();
  if (s.empty() || s.back() != '/')
    s += '/';
  return s;
}

std::uint32_t Crc(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  // For an empty file this sets the fail state of s, since no character is inserted, but str()
  // still returns the empty string.
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out.write(data.data(), static_cast<std::streamsize>(data.size())))
    throw std::runtime_error("cannot write " + p.string());
}

std::string Content(const std::string& stamp) {
  std::string s = "unit Robust;\r\n\r\ninterface\r\n\r\nimplementation\r\n\r\n";
  for (int i = 0; i < 120; ++i) {
    s += "  Value" + std::to_string(i) + " := " + std::to_string(i * 7) + ";\r\n";
    // The stamp's line follows Value60, so the text before and after it is the same for every
    // stamp.
    if (i == 60)
      s += "  // " + stamp + "\r\n";
  }
  return s + "end.\r\n";
}

std::string LargeContent(const std::string& stamp) {
  std::string s = Content(stamp);
  // The stamp is hashed into the seed, so equal stamps give equal text. Unsigned arithmetic wraps
  // by definition, which keeps the sequence the same on each run.
  unsigned seed = 2166136261u;
  for (char c : stamp)
    seed = (seed ^ static_cast<unsigned char>(c)) * 16777619u;
  static const char* kHex = "0123456789abcdef";
  for (int line = 0; line < 1500; ++line) {
    s += "  // ";
    // The shift leaves the top four bits of a 32-bit seed, an index from 0 to 15. Each line has 5
    // + 40 + 2 characters, so the loop adds 70500 bytes.
    for (int i = 0; i < 40; ++i)
      s += kHex[(seed = seed * 1103515245u + 12345u) >> 28];
    s += "\r\n";
  }
  return s;
}

TempDir::TempDir(const std::string& tag) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p =
        fs::temp_directory_path() / ("dadorer-robust-" + tag + "-" + std::to_string(::getpid()) +
                                     "-" + std::to_string(rd() % 1000000));
    std::error_code ec;
    // False also when the folder already exists, so a name in use leads to another try and the
    // destructor removes only a folder made here.
    if (fs::create_directory(p, ec)) {
      m_path = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

ScmFile* Session::File(int i) {
  std::string path = Folder(dadorer->RootSubproject()->WorkingDir()) + FileName(i);
  ScmFile* f = dadorer->RootSubproject()->FindFile(path, 0);
  if (!f)
    throw std::runtime_error("the project lacks " + FileName(i));
  return f;
}

void CreateProject(const fs::path& projectFile, const fs::path& work) {
  fs::create_directories(projectFile.parent_path());
  fs::create_directories(work);
  for (int i = 0; i < kFiles; ++i)
    WriteFile(work / FileName(i), Content("first " + std::to_string(i)));
  Session s;
  s.dadorer = std::make_unique<ScmDadorer>(
      &s.notify, "Robust", Folder(work), projectFile.filename().string(),
      Folder(projectFile.parent_path()), kAdmin, kPassword, 1, 0, 0);
  s.user = s.dadorer->CurrentUser();
  s.dadorer->SetUseSecurity(&s.notify, s.user, 1);
  s.dadorer->SetMaxASCIIDepth(0);
  s.dadorer->SetMaxBinaryDepth(0);
  ScmSubproject* root = s.dadorer->RootSubproject();
  for (int i = 0; i < kFiles; ++i)
    s.dadorer->AddFile(&s.notify, s.user, root, FileName(i), 1, "", "first", "", 0, 0, 0,
                       i == 1 ? 1 : 0, 0, 0, 0);
  s.dadorer->AddUser(&s.notify, s.user, "bob", "bob-secret", 0, 0, 0);
}

void OpenProject(Session& s, const fs::path& projectFile) {
  // The old user pointer is cleared and the old project closed before the new one opens. If
  // opening throws, both stay null; if Login throws, only user does.
  s.user = nullptr;
  s.dadorer.reset();
  s.dadorer = std::make_unique<ScmDadorer>(&s.notify, fs::absolute(projectFile).string());
  s.user = s.dadorer->Login(&s.notify, kAdmin, kPassword);
}

std::string Describe(ScmException* e) {
  // The text is copied out before Release, after which the caller must not use e.
  std::string text = e->ErrorString() + " (code " + std::to_string(e->ErrorCode()) + ")";
  e->Release();
  return text;
}

}  // namespace robust
