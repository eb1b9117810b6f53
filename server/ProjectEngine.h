// One hosted project, open. Changes run one at a time on the writer, in the
// order they were asked for: sessions queue on its lock instead of in the
// database's busy-wait (which sleeps and makes waiting times long and
// uneven). Reads run on readers, each its own connection to the project
// file, in parallel with each other; a reader is lent to one request at a
// time and kept for the next.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FairLock.h"
#include "store/Repository.h"

namespace corvid::server {

class ProjectEngine {
 public:
  // Opens the writer; ScmException when the project cannot be opened.
  ProjectEngine(std::string path, unsigned maxReaders);
  ~ProjectEngine();

  FairLock& WriteLock() { return lock_; }
  // Only under WriteLock().
  dadorer::Repository& Writer() { return *writer_; }

  // Runs f(Repository&) on a reader. When no reader can be opened (the
  // server is short of file handles), it runs on the writer, under its lock.
  template <class F>
  auto Read(F&& f) -> decltype(f(std::declval<dadorer::Repository&>())) {
    std::unique_ptr<dadorer::Repository> reader = TakeReader();
    if (!reader) {
      std::lock_guard<FairLock> hold(lock_);
      return f(*writer_);
    }
    struct Back {
      ProjectEngine* e;
      std::unique_ptr<dadorer::Repository>& r;
      ~Back() { e->GiveBack(std::move(r)); }
    } back{this, reader};
    return f(*reader);
  }

  // Readers open now (for tests and the log).
  unsigned OpenReaders();

 private:
  std::unique_ptr<dadorer::Repository> TakeReader();
  void GiveBack(std::unique_ptr<dadorer::Repository> reader);

  std::string path_;
  unsigned maxReaders_;
  FairLock lock_;
  std::unique_ptr<dadorer::Repository> writer_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<dadorer::Repository>> idle_;
  unsigned open_ = 0;  // readers made, lent or idle
};

}  // namespace corvid::server
