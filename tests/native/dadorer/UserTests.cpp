/*
 * Checks who may join, log on and change things in a project, and how names and passwords are
 * stored. Rights follow the user last logged on through an ScmDadorer, so several tests log on as
 * an ordinary user and then expect refusals. Passing true to Create turns security on; without it
 * passwords are not checked. Two tests close the project and read the users table through SQLite
 * to see the stored bytes themselves.
 */
#include <sqlite3.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include "TestSupport.h"

using namespace dadtest;

class UserTest : public ProjectFixture {};

TEST_F(UserTest, NamesAreUniqueWithoutRegardToCase) {
  auto d = Create();
  ScmUser* bob = d->AddUser(&notify_, nullptr, "Bob", "pw1234", 0, 0, 0);
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->EntityName(), "Bob");
  ExpectScmError(kScmErrDuplicate, [&] { d->AddUser(&silent_, nullptr, "bOB", "x", 0, 0, 0); });
  // Blanks around a name are ignored as well as case, so this clashes with the admin made by
  // Create.
  ExpectScmError(kScmErrDuplicate, [&] { d->AddUser(&silent_, nullptr, " ADMIN ", "x", 0, 0, 0); });
  // Just admin and Bob: the refused calls added nobody.
  EXPECT_EQ(d->Users().size(), 2u);
  EXPECT_EQ(d->FindUser("BOB"), bob);
}

TEST_F(UserTest, LoginOfANonMemberIsNotReported) {
  auto d = Create(true);
  // Starts as true so that the false checked below must have come from the exception.
  bool reported = true;
  ExpectScmError(
      kScmErrNotMember, [&] { d->Login(&notify_, "nobody", "x"); }, &reported);
  EXPECT_FALSE(reported);
  EXPECT_TRUE(sink_.errors.empty());
}

TEST_F(UserTest, WrongPasswordIsReportedThroughTheNotifyObject) {
  auto d = Create(true);
  bool reported = false;
  ExpectScmError(
      kScmErrBadPassword, [&] { d->Login(&notify_, "admin", "wrong"); }, &reported);
  EXPECT_TRUE(reported);
  ASSERT_EQ(sink_.errors.size(), 1u);
  EXPECT_NE(sink_.errors[0].find("admin"), std::string::npos);
  // A silent notify shows nothing, yet the flag says the log on was refused
  // (not a missing member).
  sink_.errors.clear();
  ExpectScmError(
      kScmErrBadPassword, [&] { d->Login(&silent_, "ADMIN", "wrong"); }, &reported);
  EXPECT_TRUE(reported);
  EXPECT_TRUE(sink_.errors.empty());
  ScmUser* u = d->Login(&notify_, "Admin", "secret1");
  // The user carries the name as stored, not as typed at log on.
  EXPECT_EQ(u->EntityName(), "admin");
  // The file holds only a hash, so this clear text is the one given at log on.
  EXPECT_EQ(u->Password(), "secret1");
}

TEST_F(UserTest, WithoutSecurityAnyPasswordIsAccepted) {
  auto d = Create(false);
  EXPECT_NE(d->Login(&notify_, "admin", ""), nullptr);
  EXPECT_NE(d->Login(&notify_, "admin", "anything"), nullptr);
}

TEST_F(UserTest, JoiningAtLogOnThenSettingTheMailName) {
  auto d = Create(true);
  ScmUser* u = d->AddUser(&notify_, nullptr, "carol", "carol-pw", 0, 0, 0);
  // From here on carol is the current user, so the attempt below to add an administrator is judged
  // by her rights, not by admin's.
  u = d->Login(&notify_, u->EntityName(), u->Password());
  u->BeginUpdate();
  u->SetMailName(&notify_, nullptr, "Carol Jones");
  u->EndUpdate();
  auto again = Open();
  EXPECT_EQ(again->Login(&notify_, "carol", "carol-pw")->MailName(), "Carol Jones");
  // Someone joining cannot make themselves an administrator.
  ExpectScmError(kScmErrAccessDenied,
                 [&] { d->AddUser(&silent_, nullptr, "mallory", "pw", 1, 0, 0); });
}

TEST_F(UserTest, WithSecurityOnlyAnAdministratorChangesSettingsAndAddsUsers) {
  auto d = Create(true);
  ScmUser* admin = d->CurrentUser();
  d->AddUser(&notify_, admin, "dave", "dave-pw", 0, 0, 0);
  // dave replaces admin as the current user. The calls below that pass null are then judged by his
  // rights, and the admin pointer stays usable as an object to act on or to name.
  d->Login(&notify_, "dave", "dave-pw");
  ExpectScmError(kScmErrAccessDenied, [&] { d->SetUseSecurity(&silent_, nullptr, 0); });
  ExpectScmError(kScmErrAccessDenied, [&] { d->SetDescription(&silent_, nullptr, "x"); });
  ExpectScmError(kScmErrAccessDenied,
                 [&] { d->AddUser(&silent_, d->CurrentUser(), "eve", "pw", 0, 0, 0); });
  ExpectScmError(kScmErrAccessDenied, [&] { admin->SetMailName(&silent_, nullptr, "not mine"); });
  EXPECT_TRUE(d->UseSecurity());
  // Acting in someone else's name is refused too.
  ExpectScmError(kScmErrAccessDenied, [&] { d->SetDescription(&silent_, admin, "x"); });
}

TEST_F(UserTest, PasswordsAreStoredOnlyAsSaltedHashes) {
  {
    auto d = Create(true);
    d->AddUser(&notify_, d->CurrentUser(), "frank", "frank-secret", 0, 0, 0);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(projectPath_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // Ordered by id, so admin's hash comes first and frank's second.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT password_hash FROM users ORDER BY id", -1, &st, nullptr),
            SQLITE_OK);
  std::vector<std::string> hashes;
  // Each text is copied into the vector at once, because SQLite's pointer is valid only until the
  // next step or the finalize.
  while (sqlite3_step(st) == SQLITE_ROW)
    hashes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  ASSERT_EQ(hashes.size(), 2u);
  for (const auto& h : hashes) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(h.rfind("pbkdf2-sha256$1000$", 0), 0u) << h;
    // Both passwords, secret1 and frank-secret, contain this word, so one search covers either
    // leaking into its hash.
    EXPECT_EQ(h.find("secret"), std::string::npos);
  }
  // The common prefix is 19 characters long, so the compared parts lie wholly behind it and can
  // differ only through what was made for each user.
  EXPECT_NE(hashes[0].substr(20, 32), hashes[1].substr(20, 32));  // different salts
  auto d = Open();
  EXPECT_NE(d->Login(&notify_, "frank", "frank-secret"), nullptr);
}

TEST_F(UserTest, ChangingAPassword) {
  auto d = Create(true);
  ScmUser* admin = d->CurrentUser();
  // The 1 after the administrator flag asks for a password change, which the next line reads back.
  ScmUser* g = d->AddUser(&notify_, admin, "gina", "old-pw", 0, 1, 0);
  EXPECT_TRUE(g->ForcePasswordChange());
  d->Login(&notify_, "gina", "old-pw");
  // gina is logged on and changes her own password; doing so also clears the demand for a change.
  g->SetPassword(&notify_, nullptr, "new-pw");
  EXPECT_FALSE(g->ForcePasswordChange());
  // A second object reads the file afresh, showing that the new password was stored and the old
  // one no longer works.
  auto again = Open();
  ExpectScmError(kScmErrBadPassword, [&] { again->Login(&silent_, "gina", "old-pw"); });
  EXPECT_NE(again->Login(&silent_, "gina", "new-pw"), nullptr);
}

// Texts reach the library in the caller's code page (ANSI on Windows, UTF-8
// natively) and are stored as UTF-8; names still compare without regard to
// case beyond ASCII.
TEST_F(UserTest, NonAsciiNamesAreStoredAsUtf8AndCompareWithoutCase) {
#ifdef _WIN32
  // The single bytes below are the small and capital u with umlaut only in code page 1252;
  // elsewhere they would be other characters.
  if (GetACP() != 1252)
    GTEST_SKIP() << "needs the Western code page";
  const std::string name = "M\xfcller", upper = "M\xdcLLER";
#else
  // The same two letters as UTF-8 byte pairs. A hex escape swallows every hex digit after it, and
  // the l or L that follows ends it here.
  const std::string name = "M\xc3\xbcller", upper = "M\xc3\x9cLLER";
#endif
  {
    auto d = Create();
    ScmUser* u = d->AddUser(&notify_, nullptr, name, "pw", 0, 0, 0);
    EXPECT_EQ(u->EntityName(), name);
    ExpectScmError(kScmErrDuplicate, [&] { d->AddUser(&silent_, nullptr, upper, "pw", 0, 0, 0); });
    // Security is off, so the empty password passes and the name lookup alone is tested.
    EXPECT_EQ(d->Login(&notify_, upper, "")->EntityName(), name);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(projectPath_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // admin was made with the project and has id 1, so the added user is row 2.
  sqlite3_prepare_v2(db, "SELECT name FROM users WHERE id = 2", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // The expected bytes are UTF-8 on both platforms; on Windows this proves the conversion from the
  // code page.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
            "M\xc3\xbcller");
  sqlite3_finalize(st);
  sqlite3_close(db);
}
