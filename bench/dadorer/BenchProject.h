// The engine's side of the benchmark: a project as the New Project dialog
// makes one, and the operations the workloads time. Shared by the in-process
// driver and the one-operation-per-process command.
#pragma once

#include <dadorer/Dadorer.h>

#include "BenchCommon.h"

namespace bench {

inline const char* kAdmin = "bench";
inline const char* kPassword = "bench-password";

inline bool Compressing() {
  const char* v = std::getenv("BENCH_COMPRESSION");
  return !v || std::string(v) != "0";
}
inline std::string Key(const std::string& key) {
  return Compressing() ? key : key + "_plain";
}

struct Project {
  ScmNotify notify{"Benchmark", kNotifySilent};
  ScmDadorer* dadorer = nullptr;
  ScmUser* user = nullptr;
  ~Project() { delete dadorer; }
};

inline std::string Folder(const fs::path& p) {
  std::string s = fs::absolute(p).lexically_normal().string();
  if (s.empty() || s.back() != '/')
    s += '/';
  return s;
}

inline void Create(Project& p, const fs::path& projFile, const fs::path& work) {
  fs::create_directories(projFile.parent_path());
  fs::create_directories(work);
  p.dadorer = new ScmDadorer(&p.notify, "Bench", Folder(work), projFile.filename().string(),
                             Folder(projFile.parent_path()), kAdmin, kPassword, 0, 0, 0);
  p.user = p.dadorer->CurrentUser();
  // As the New Project dialog makes them: compression on, no version limits
  // (compression off for the figures beside RCS, which never compresses).
  p.dadorer->SetUseCompression(&p.notify, p.user, Compressing() ? 1 : 0);
  p.dadorer->SetMaxASCIIDepth(0);
}

inline void Open(Project& p, const fs::path& projFile) {
  p.dadorer = new ScmDadorer(&p.notify, fs::absolute(projFile).string());
  p.user = p.dadorer->Login(&p.notify, kAdmin, kPassword);
}

inline ScmFile* FileOf(Project& p, const fs::path& work, const std::string& name) {
  ScmFile* f = p.dadorer->RootSubproject()->FindFile(Folder(work) + name, 0);
  if (!f)
    Die("the project does not hold " + name);
  return f;
}

inline int CheckIn(Project& p, ScmFile* f) {
  return f->CheckInFile(&p.notify, p.user, kScmLeaveLock, 0, 0, 0, 0, 0, "bench edit", "", "", 0,
                        ScmDateTime::Unset());
}

inline int CheckOut(Project& p, ScmFile* f, int revision) {
  return f->CheckOutFile(&p.notify, p.user, kScmLeaveLock, revision, "", ScmDateTime::Unset(), 1, 1,
                         "", 0);
}

}  // namespace bench
