// Log-ons kept between runs: let on again without the password only for the
// project, user and password they were made for, until they expire, and
// never by anything someone without the user's state folder could write.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "store/KeptLogon.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace dadtest;
using dadorer::logon::Binding;
using dadorer::logon::KeptLogons;

namespace {

class KeptLogonTest : public ProjectFixture {
 protected:
  std::string State() const { return root_ + "state" + kSep; }
  std::string LogonsFile() const { return State() + "logons" + kSep + "logons"; }
  // Opens the project and logs admin on with the password, keeping it.
  void LogOnAndKeep() {
    auto d = Open();
    ASSERT_TRUE(d->Login(&silent_, "admin", "secret1"));
    ASSERT_TRUE(d->KeepLogon(3600));
  }
  bool LetOnWithoutPassword(const std::string& user = "admin") {
    auto d = Open();
    ScmUser* u = d->LoginKept(&silent_, user);
    EXPECT_EQ(u, d->CurrentUser());
    return u != nullptr;
  }
};

TEST_F(KeptLogonTest, HeldForItsProjectUserAndPasswordOnly) {
  Create(true).reset();
  EXPECT_FALSE(LetOnWithoutPassword()) << "nothing kept yet";
  {
    auto d = Open();
    EXPECT_FALSE(d->KeepLogon(3600)) << "no one logged on";
  }
  LogOnAndKeep();
  EXPECT_TRUE(LetOnWithoutPassword());
  EXPECT_TRUE(LetOnWithoutPassword("ADMIN")) << "names compare without case";
  {
    auto d = Open();
    ASSERT_TRUE(d->LoginKept(&silent_, "admin"));
    EXPECT_FALSE(d->KeepLogon(3600)) << "only a log-on with the password is kept";
    d->AddUser(&silent_, d->CurrentUser(), "bob", "bob-pw", 0, 0, 0);
  }
  EXPECT_FALSE(LetOnWithoutPassword("bob")) << "another user";

  // Nothing of the password, nor the verifier, is in the state folder.
  std::string kept = ReadFile(LogonsFile());
  EXPECT_EQ(kept.find("secret1"), std::string::npos);
  EXPECT_EQ(kept.find("pbkdf2"), std::string::npos);

  // A new password (a new verifier) voids it.
  {
    auto d = Open();
    ASSERT_TRUE(d->Login(&silent_, "admin", "secret1"));
    d->CurrentUser()->SetPassword(&silent_, d->CurrentUser(), "secret2");
  }
  EXPECT_FALSE(LetOnWithoutPassword()) << "the password changed";
  {
    auto d = Open();
    ASSERT_TRUE(d->Login(&silent_, "admin", "secret2"));
    ASSERT_TRUE(d->KeepLogon(3600));
  }
  EXPECT_TRUE(LetOnWithoutPassword());

  // Another project file at the same path (same user, same password: its
  // verifier is copied) is another project.
  {
    long long n = QueryInt(projectPath_, "SELECT count(*) FROM meta WHERE key = 'identity'");
    ASSERT_EQ(n, 1);
    ExecSql(projectPath_,
            "UPDATE meta SET value = 'ffffffffffffffffffffffffffffffff' "
            "WHERE key = 'identity'");
  }
  EXPECT_FALSE(LetOnWithoutPassword()) << "another identity";

  {
    auto d = Open();
    ASSERT_TRUE(d->Login(&silent_, "admin", "secret2"));
    ASSERT_TRUE(d->KeepLogon(3600));
    EXPECT_TRUE(d->ForgetLogon("admin"));
    EXPECT_FALSE(d->ForgetLogon("admin")) << "forgotten already";
  }
  EXPECT_FALSE(LetOnWithoutPassword()) << "logged off";
}

TEST_F(KeptLogonTest, NoneWithoutSecurity) {
  Create(false).reset();
  auto d = Open();
  ASSERT_TRUE(d->Login(&silent_, "admin", ""));
  EXPECT_FALSE(d->KeepLogon(3600));
  EXPECT_FALSE(d->LoginKept(&silent_, "admin"));
}

// What someone who can read (or write) the project file but not the user's
// state folder could try, and what the kept line itself is bound to.
TEST_F(KeptLogonTest, ForgedChangedOrExpiredLinesDoNotHold) {
  const Binding b{"0123456789abcdef0123456789abcdef", root_ + "Demo.cvp", "admin",
                  "pbkdf2-sha256$600000$00$11"};
  struct Case {
    const char* name;
    Binding probe;
  };
  Binding otherVerifier = b, otherIdentity = b, otherPath = b, otherUser = b;
  otherVerifier.verifier += "2";
  otherIdentity.identity[0] = '1';
  otherPath.locator = root_ + "Other.cvp";
  otherUser.user = "bob";
  const Case cases[] = {{"another verifier", otherVerifier},
                        {"another identity", otherIdentity},
                        {"another project path", otherPath},
                        {"another user", otherUser}};
  KeptLogons kept(State());
  ASSERT_TRUE(kept.Keep(b, 3600));
  EXPECT_TRUE(kept.Holds(b));
  int ran = 0;
  for (const Case& c : cases) {
    EXPECT_FALSE(kept.Holds(c.probe)) << c.name;
    ++ran;
  }
  EXPECT_EQ(ran, 4);

  // The line with a later expiry written in (the digest covers it).
  std::string line = ReadFile(LogonsFile());
  std::size_t tab = 0;
  for (int i = 0; i < 3; ++i)
    tab = line.find('\t', tab) + 1;
  std::string later = line;
  later.replace(tab, line.find('\t', tab) - tab, std::to_string(std::time(nullptr) + 999999));
  WriteFile(LogonsFile(), later);
  EXPECT_FALSE(kept.Holds(b)) << "expiry rewritten";
  WriteFile(LogonsFile(), line);
  EXPECT_TRUE(kept.Holds(b));

  // The same line under another state folder's secret.
  KeptLogons elsewhere(root_ + "state2" + kSep);
  ASSERT_TRUE(elsewhere.Keep(otherUser, 3600));
  WriteFile(root_ + "state2" + kSep + "logons" + kSep + "logons", line);
  EXPECT_FALSE(elsewhere.Holds(b)) << "made under another secret";

#ifndef _WIN32
  // Folder and files are the user's alone; a secret others could have read
  // is made again, voiding what was kept with it.
  struct stat st;
  ASSERT_EQ(::stat((State() + "logons").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* f : {"logons", "secret"}) {
    ASSERT_EQ(::stat((State() + "logons/" + f).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
  ::chmod((State() + "logons/secret").c_str(), 0644);
  EXPECT_FALSE(kept.Holds(b)) << "a secret others may read";
  ASSERT_TRUE(kept.Keep(b, 3600));
  EXPECT_TRUE(kept.Holds(b));
  ::chmod((State() + "logons").c_str(), 0755);
  EXPECT_FALSE(kept.Holds(b)) << "a folder others may list";
  ::chmod((State() + "logons").c_str(), 0700);
#endif

  // Expiry: a log-on kept for two seconds holds no longer after them.
  ASSERT_TRUE(kept.Keep(b, 2));
  std::time_t until = std::time(nullptr) + 2;
  EXPECT_TRUE(kept.Holds(b));
  while (std::time(nullptr) < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(kept.Holds(b)) << "expired";
  EXPECT_FALSE(kept.Forget(b.locator, b.user)) << "an expired one counts as none";
}

}  // namespace
