// Benchmark tools that need no engine: they make the workloads' files (so
// the engine, git and RCS see the very same bytes) and measure the machine.
// Every figure is printed as one line "RESULT <key> <value>".
//
//   gen-files DIR N BYTES SEED       N text files of about BYTES bytes
//   edit-files DIR N SEED            a small edit in each of the first N files
//   gen-history DIR REVS BYTES SEED  REVS successive revisions of one file
//   fsync DIR N                      write+sync latency (median, seconds),
//                                    with fdatasync (the engine's and its
//                                    SQLite's call) and with fsync
//   read DIR N                       time to read one of DIR's files, warm
#include <fcntl.h>
#include <unistd.h>

#include "BenchCommon.h"

using namespace bench;

namespace {

int Run(int argc, char** argv) {
  if (argc < 2)
    Die("usage: see the head of BenchTools.cpp");
  std::string cmd = argv[1];
  auto need = [&](int n) {
    if (argc < n + 2)
      Die(cmd + ": " + std::to_string(n) + " arguments expected");
  };

  if (cmd == "gen-files") {
    need(4);
    fs::path dir = argv[2];
    fs::create_directories(dir);
    std::mt19937 rng(static_cast<unsigned>(Num(argv[5])));
    for (std::size_t i = 0, n = Num(argv[3]); i < n; ++i)
      WriteFile(dir / FileName(i), SourceText(rng, Num(argv[4])));
    return 0;
  }
  if (cmd == "edit-files") {
    need(3);
    std::mt19937 rng(static_cast<unsigned>(Num(argv[4])));
    for (std::size_t i = 0, n = Num(argv[3]); i < n; ++i) {
      fs::path f = fs::path(argv[2]) / FileName(i);
      WriteFile(f, Edited(ReadFile(f), rng));
    }
    return 0;
  }
  if (cmd == "gen-history") {
    need(4);
    fs::path dir = argv[2];
    fs::create_directories(dir);
    std::mt19937 rng(static_cast<unsigned>(Num(argv[5])));
    std::string text = SourceText(rng, Num(argv[4]));
    for (std::size_t r = 1, n = Num(argv[3]); r <= n; ++r) {
      WriteFile(dir / RevName(r), text);
      text = Edited(text, rng);
    }
    return 0;
  }
  if (cmd == "fsync") {
    // What one durable write costs here: rewrite a small block and sync it,
    // as a journal or database page write does. The floor of a check-in is
    // counted in the engine's own call, fdatasync (its packs, and SQLite
    // built with HAVE_FDATASYNC); fsync, which also flushes the time stamps,
    // is shown beside it.
    need(2);
    fs::create_directories(argv[2]);
    std::string path = (fs::path(argv[2]) / "fsync-probe").string();
    for (bool data : {true, false}) {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0)
        Die("cannot create " + path);
      std::vector<char> block(4096, 'x');
      std::vector<double> times;
      for (std::size_t i = 0, n = Num(argv[3]); i < n; ++i) {
        block[0] = static_cast<char>(i);
        auto t0 = Clock::now();
        if (::pwrite(fd, block.data(), block.size(), 0) != static_cast<ssize_t>(block.size()) ||
            (data ? ::fdatasync(fd) : ::fsync(fd)) != 0)
          Die("write or sync failed");
        times.push_back(Since(t0));
      }
      ::close(fd);
      fs::remove(path);
      std::sort(times.begin(), times.end());
      Result(data ? "fdatasync_median" : "fsync_median", times[times.size() / 2]);
    }
    return 0;
  }
  if (cmd == "read") {
    need(2);
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(argv[2]))
      if (e.is_regular_file())
        files.push_back(e.path());
    if (files.empty())
      Die("no files to read");
    std::size_t n = std::min(files.size(), Num(argv[3]));
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < n; ++i)
      bytes += ReadFile(files[i]).size();  // warm up
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < n; ++i)
      bytes += ReadFile(files[i]).size();
    Result("read_per_file", Since(t0) / static_cast<double>(n));
    return bytes == 0;
  }

  Die("unknown command " + cmd);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-tools: %s\n", e.what());
  }
  return 1;
}
