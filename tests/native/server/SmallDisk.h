// A small file system of its own for a test (a tmpfs mount, where the test
// may mount one: as root), to be filled to the last byte and given room
// again, as a disk that fills while people work.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace servertest {

class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    if (::mount("corvid-test", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") == 0)
      mounted_ = true;
    else
      why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_)
      ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::filesystem::path& Dir() const { return dir_; }
  // Fills what is left with one file.
  void Fill() {
    std::ofstream o(dir_ / "filler", std::ios::binary | std::ios::app);
    std::string block(4096, 'x');
    while (o.write(block.data(), static_cast<std::streamsize>(block.size())) && o.flush()) {
    }
    std::ofstream one(dir_ / "filler-bytes", std::ios::binary);
    while (one.put('x') && one.flush()) {
    }
  }
  void MakeRoom() {
    std::filesystem::remove(dir_ / "filler");
    std::filesystem::remove(dir_ / "filler-bytes");
  }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace servertest
