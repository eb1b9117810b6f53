// One hosted project, open. Changes run one at a time on the writer, in the
// order they were asked for: sessions queue on its lock instead of in the
// database's busy-wait (which sleeps and makes waiting times long and
// uneven). Reads run on readers, each its own connection to the project
// file, in parallel with each other but not with a change (the project
// file keeps a rollback journal: a read beside a commit would meet the
// database's busy-wait again); a reader is lent to one request at a time
// and kept for the next.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "FairLock.h"
#include "ReadWriteLock.h"
#include "store/Repository.h"

namespace corvid::server {

class ProjectEngine {
 public:
  using AloneFn = std::function<void(const std::function<void()>&)>;

  // Opens the writer; ScmException when the project cannot be opened.
  ProjectEngine(std::string path, unsigned maxReaders);
  ~ProjectEngine();

  // Runs f(Repository&) on the writer: after the changes asked for before,
  // with no read running.
  template <class F>
  auto Write(F&& f) -> decltype(f(std::declval<dadorer::Repository&>())) {
    std::lock_guard<FairLock> turn(lock_);
    std::lock_guard<ReadWriteLock> alone(readWrite_);
    return f(*writer_);
  }

  // A change set: f(Repository&, alone) runs on the writer after the changes
  // asked for before, while reads go on beside it (they see the project as
  // it was until the set commits); f calls alone(g) for its commit, which
  // runs g with no read running.
  template <class F>
  auto WriteBesideReads(F&& f)
      -> decltype(f(std::declval<dadorer::Repository&>(), std::declval<AloneFn>())) {
    std::lock_guard<FairLock> turn(lock_);
    AloneFn alone = [this](const std::function<void()>& g) {
      std::lock_guard<ReadWriteLock> l(readWrite_);
      g();
    };
    return f(*writer_, alone);
  }

  // Runs f(Repository&) on a reader. When no reader can be opened (the
  // server is short of file handles), it runs on the writer, under its lock.
  template <class F>
  auto Read(F&& f) -> decltype(f(std::declval<dadorer::Repository&>())) {
    std::unique_ptr<dadorer::Repository> reader = TakeReader();
    if (!reader)
      return Write(static_cast<F&&>(f));
    struct Back {
      ProjectEngine* e;
      std::unique_ptr<dadorer::Repository>& r;
      ~Back() { e->GiveBack(std::move(r)); }
    } back{this, reader};
    std::shared_lock<ReadWriteLock> shared(readWrite_);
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
  ReadWriteLock readWrite_;
  std::unique_ptr<dadorer::Repository> writer_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<dadorer::Repository>> idle_;
  unsigned open_ = 0;  // readers made, lent or idle
};

}  // namespace corvid::server
