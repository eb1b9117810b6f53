// A connection record that requires encryption: the flag survives the
// connection file, and a record without it keeps the first layout.
#include "TestSupport.h"

TEST(ServerConnectionTest, RequiringEncryptionSurvivesTheArchive) {
  ScmServerConnection plain;
  plain.SetServerDescription("Office");
  plain.SetServerName("build.example");
  plain.SetServerProtocol("ncacn_ip_tcp");
  plain.SetServerEndpoint("4999");
  EXPECT_FALSE(plain.RequireEncryption());
  ScmServerConnection strict(plain);
  strict.SetRequireEncryption(true);
  EXPECT_FALSE(strict == plain);

  std::string archive;
  plain.Serialize(archive);
  const std::size_t plainSize = archive.size();
  EXPECT_EQ(archive.substr(0, 2), std::string("\x01\x00", 2));  // the first layout
  strict.Serialize(archive);
  EXPECT_EQ(archive.size(), 2 * plainSize + 1);
  std::size_t pos = 0;
  ScmServerConnection r1, r2;
  ASSERT_TRUE(r1.Deserialize(archive, pos));
  ASSERT_TRUE(r2.Deserialize(archive, pos));
  EXPECT_EQ(pos, archive.size());
  EXPECT_TRUE(r1 == plain);
  EXPECT_TRUE(r2 == strict);
  EXPECT_TRUE(r2.RequireEncryption());

  // Cut short or with another flag byte: refused, nothing changed.
  for (const std::string& bad :
       {archive.substr(plainSize, plainSize), archive.substr(plainSize, plainSize) + '\x02'}) {
    ScmServerConnection r;
    std::size_t at = 0;
    EXPECT_FALSE(r.Deserialize(bad, at));
    EXPECT_EQ(at, 0u);
    EXPECT_FALSE(r.RequireEncryption());
  }
}

TEST(ServerConnectionTest, APinnedKeyAndWhatProjectsAskedForSurviveTheArchive) {
  ScmServerConnection plain;
  plain.SetServerDescription("Build server");
  plain.SetServerName("build.example");
  plain.SetServerProtocol("ncacn_ip_tcp");
  plain.SetServerEndpoint("4999");
  ScmServerConnection pinned(plain);
  pinned.SetRequireEncryption(true);
  pinned.SetServerKeyFingerprint("SHA256:abc");
  pinned.SetProjectPins(
      {{"demo", ScmServerConnection::kPinSecurity}, {"", ScmServerConnection::kPinEncryption}});
  ScmServerConnection allowed(plain);
  allowed.SetAllowUnauthenticated(true);
  EXPECT_FALSE(pinned == plain);

  std::string archive;
  for (const ScmServerConnection* r : {&plain, &pinned, &allowed})
    r->Serialize(archive);
  EXPECT_EQ(archive.substr(0, 2), std::string("\x01\x00", 2));  // nothing new: the first layout
  std::size_t pos = 0;
  ScmServerConnection r1, r2, r3;
  ASSERT_TRUE(r1.Deserialize(archive, pos));
  const std::size_t pinnedAt = pos;
  ASSERT_TRUE(r2.Deserialize(archive, pos));
  const std::size_t allowedAt = pos;
  ASSERT_TRUE(r3.Deserialize(archive, pos));
  EXPECT_EQ(pos, archive.size());
  EXPECT_TRUE(r1 == plain);
  EXPECT_TRUE(r2 == pinned);
  EXPECT_TRUE(r3 == allowed);
  EXPECT_EQ(archive.substr(pinnedAt, 2), std::string("\x03\x00", 2));
  EXPECT_TRUE(r2.RequireEncryption());
  EXPECT_TRUE(r3.AllowUnauthenticated());

  // Every cut of the pinned record, and an unknown flag, are refused whole.
  std::string one = archive.substr(pinnedAt, allowedAt - pinnedAt);
  for (std::size_t cut = 0; cut < one.size(); ++cut) {
    ScmServerConnection r;
    std::size_t at = 0;
    EXPECT_FALSE(r.Deserialize(one.substr(0, cut), at)) << cut;
    EXPECT_EQ(at, 0u);
  }
  std::string badFlag = one;
  badFlag[2 + 1 + 12 + 1 + 13 + 1 + 12 + 1 + 4] = '\x04';
  ScmServerConnection r;
  std::size_t at = 0;
  EXPECT_FALSE(r.Deserialize(badFlag, at));
}
