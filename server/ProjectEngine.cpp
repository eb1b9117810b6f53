/*
 * Opens a project's writer at once and its readers on demand, reusing returned readers before
 * opening more, up to the limit.
 */
#include "ProjectEngine.h"

#include "dadorer/ScmException.h"
#include "store/LocalRepository.h"

namespace corvid::server {

ProjectEngine::ProjectEngine(std::string path, unsigned maxReaders)
    : path_(std::move(path)), maxReaders_(maxReaders) {
  writer_ = dadorer::OpenLocalRepository(path_);
}

ProjectEngine::~ProjectEngine() = default;

unsigned ProjectEngine::OpenReaders() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

std::unique_ptr<dadorer::Repository> ProjectEngine::TakeReader() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (maxReaders_ == 0)
    return nullptr;
  returned_.wait(lock, [&] { return !idle_.empty() || open_ < maxReaders_; });
  if (!idle_.empty()) {
    auto r = std::move(idle_.back());
    idle_.pop_back();
    return r;
  }
  // The place is taken before the mutex is dropped, so that other threads cannot pass the limit
  // while this one opens the file.
  ++open_;
  lock.unlock();
  try {
    return dadorer::OpenLocalRepository(path_);
  } catch (ScmException* e) {
    e->Release();
  } catch (const std::exception&) {
  }
  lock.lock();
  --open_;
  // The freed place may let another waiting thread try; null sends Read to the writer.
  returned_.notify_one();
  return nullptr;
}

void ProjectEngine::GiveBack(std::unique_ptr<dadorer::Repository> reader) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(reader));
  }
  returned_.notify_one();
}

}  // namespace corvid::server
