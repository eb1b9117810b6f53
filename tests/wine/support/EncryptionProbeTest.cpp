// The encryption probe: answered once per process, and the rule that a
// module lacking one entry point answers no and is let go again.
#include <gtest/gtest.h>

#include <windows.h>

#include "support/EncryptionProbe.h"

namespace {

TEST(EncryptionProbeTest, ProbesOnceAndFindsTheSystemsInterface) {
  bool first = IsEncryptionAvailable();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(IsEncryptionAvailable(), first);
  EXPECT_EQ(EncryptionProbeCount(), 1);
  EXPECT_TRUE(first);  // Wine's ADVAPI32 has all nine
  EXPECT_NE(GetModuleHandleA("ADVAPI32.DLL"), nullptr);
}

TEST(EncryptionProbeTest, AModuleLackingAnEntryPointAnswersNoAndIsReleased) {
  const char* module = "msacm32.dll";
  ASSERT_EQ(GetModuleHandleA(module), nullptr) << "pick a module the test has not loaded";
  EXPECT_FALSE(ProbeModuleForEntryPoints(module, {"acmGetVersion", "CryptEncrypt"}));
  EXPECT_EQ(GetModuleHandleA(module), nullptr);
  EXPECT_TRUE(ProbeModuleForEntryPoints(module, {"acmGetVersion", "acmDriverOpen"}));
  EXPECT_NE(GetModuleHandleA(module), nullptr);  // kept for the life of the process
  EXPECT_FALSE(ProbeModuleForEntryPoints("nosuchmodule.dll", {"acmGetVersion"}));
  // A module that was loaded already stays loaded whatever the answer.
  EXPECT_FALSE(ProbeModuleForEntryPoints("KERNEL32.DLL", {"CryptEncrypt"}));
  EXPECT_NE(GetModuleHandleA("KERNEL32.DLL"), nullptr);
}

}  // namespace
