// The robustness tests' main: SQLite's allocator and the faulting VFS are
// installed before the library first touches SQLite, and the crash test's
// writer is this same program started with a flag.
#include <gtest/gtest.h>

#include <cstring>

#include "FaultInjection.h"
#include "RobustSupport.h"

int main(int argc, char** argv) {
  robust::InstallFaultInjection();
  if (argc > 1 && std::strcmp(argv[1], robust::kWriterFlag) == 0)
    return robust::WriterMain(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
