// Server connection records, notify objects, exceptions and handles.
#include "TestSupport.h"

using namespace dadtest;

// Copies and assignments must not share state: renaming b leaves a's server name at build.example.
TEST(ServerConnectionTest, CopiesAreIndependentAndSerializationRoundTrips) {
  ScmServerConnection a;
  a.SetServerDescription("Office");
  a.SetServerName("build.example");
  a.SetServerProtocol("ncacn_np");
  a.SetServerEndpoint("\\pipe\\corvid");
  ScmServerConnection b(a);
  b.SetServerName("other");
  EXPECT_EQ(a.ServerName(), "build.example");
  ScmServerConnection c;
  c = a;
  EXPECT_TRUE(c == a);

  // Serialize appends, so one string can hold several records back to back. Deserialize starts at
  // pos and moves it past the record it read, which is how r2 finds its start and why pos ends at
  // the archive's size.
  std::string archive;
  a.Serialize(archive);
  ScmServerConnection long_;
  long_.SetServerDescription(std::string(300, 'd'));  // longer than a length byte
  long_.Serialize(archive);
  std::size_t pos = 0;
  ScmServerConnection r1, r2;
  ASSERT_TRUE(r1.Deserialize(archive, pos));
  ASSERT_TRUE(r2.Deserialize(archive, pos));
  EXPECT_EQ(pos, archive.size());
  EXPECT_TRUE(r1 == a);
  EXPECT_EQ(r2.ServerDescription(), std::string(300, 'd'));
}

TEST(ServerConnectionTest, DamagedArchivesAreRefusedWithoutChange) {
  ScmServerConnection a;
  a.SetServerDescription("Office");
  std::string archive;
  a.Serialize(archive);
  // Tries every proper prefix, from the empty text to one byte short. Each must fail with pos and
  // the old description untouched, so a failed read leaves neither a half-filled record nor a
  // shifted position.
  for (std::size_t cut = 0; cut < archive.size(); ++cut) {
    ScmServerConnection r;
    r.SetServerDescription("kept");
    std::size_t pos = 0;
    EXPECT_FALSE(r.Deserialize(std::string_view(archive).substr(0, cut), pos)) << cut;
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(r.ServerDescription(), "kept");
  }
  std::string bad = archive;
  bad[0] = 9;  // unknown record version
  ScmServerConnection r;
  std::size_t pos = 0;
  EXPECT_FALSE(r.Deserialize(bad, pos));
  EXPECT_NE(std::string(ScmServerConnection::m_ksServerConnectionDB), "");
}

TEST(ServerDadorerTest, HoldsItsPropertiesAndACopyOfTheConnection) {
  ScmServerConnection c;
  c.SetServerDescription("Office");
  ScmServerDadorer s("Demo", "Demo.cvp", c);
  // s took its copy when it was built, so this later change must not show through.
  c.SetServerDescription("changed");
  EXPECT_EQ(s.ServerDadorerName(), "Demo");
  EXPECT_EQ(s.ServerDadorerFileName(), "Demo.cvp");
  EXPECT_EQ(s.ServerConnectionInfo().ServerDescription(), "Office");
  ScmServerDadorer t = s;
  t.SetServerDadorerName("Other");
  EXPECT_EQ(s.ServerDadorerName(), "Demo");
}

TEST(NotifyTest, StylesDecideWhatIsShownAndAsked) {
  RecordingSink sink;
  // Differs from the default No passed to Ask below, so the result tells whether the sink was
  // asked or the default came back.
  sink.answer = kScmAnswerYes;
  struct Case {
    int style;
    bool shows, asks;
  };
  for (Case c : {Case{kNotifyInteractive, true, true}, Case{kNotifyErrorsOnly, true, false},
                 Case{kNotifyQuestionsOnly, false, true}, Case{kNotifySilent, false, false}}) {
    SCOPED_TRACE(c.style);
    sink.errors.clear();
    sink.questions.clear();
    ScmNotify n("Caption", c.style);
    n.SetSink(&sink);
    EXPECT_EQ(n.ReportError("boom"), c.shows);
    EXPECT_EQ(sink.errors.size(), c.shows ? 1u : 0u);
    EXPECT_EQ(n.Ask("sure?", kScmButtonsYesNo, kScmAnswerNo),
              c.asks ? kScmAnswerYes : kScmAnswerNo);
    EXPECT_EQ(sink.questions.size(), c.asks ? 1u : 0u);
    // An unasked question leaves no return code: a silent object's Ask gives kScmAnswerNo, yet
    // ReturnCode stays kScmAnswerNone.
    EXPECT_EQ(n.ReturnCode(), c.asks ? kScmAnswerYes : kScmAnswerNone);
  }
}

TEST(NotifyTest, TheDefaultSinkAnswersForObjectsWithoutOne) {
  RecordingSink sink;
  ScmNotify::SetDefaultSink(&sink);
  ScmNotify n("Caption", kNotifyInteractive);
  n.ReportError("via default");
  // The default sink is shared by all notify objects and points at a local here. It is cleared
  // before the ASSERT, which leaves the test on failure and would otherwise keep a dangling
  // pointer behind.
  ScmNotify::SetDefaultSink(nullptr);
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0], "via default");
}

TEST(ExceptionTest, ThrownByPointerWithTextCodeAndReportedFlag) {
  try {
    ThrowScmException(kScmErrGeneral, "Maximum nesting depth reached.", 0, 0);
  } catch (ScmException* e) {
    EXPECT_EQ(e->ErrorString(), "Maximum nesting depth reached.");
    EXPECT_FALSE(e->IsReported());
    // The exception arrives as a pointer, so the handler has to release it.
    e->Release();
  }
}

TEST(DateTimeTest, UnixTimeRoundTripsAndYearOneIsUnset) {
  EXPECT_TRUE(ScmDateTime{}.IsUnset());
  for (std::int64_t t : {std::int64_t(0), std::int64_t(951782400), std::int64_t(1798000000)}) {
    ScmDateTime d = ScmDateTime::FromUnixTime(t);
    EXPECT_EQ(d.ToUnixTime(), t);
  }
  // 951782400 / 86400 is day 11016: 10957 days reach 2000-01-01 and 59 more reach the leap day.
  ScmDateTime leap = ScmDateTime::FromUnixTime(951782400);  // 2000-02-29
  EXPECT_EQ(leap.year, 2000);
  EXPECT_EQ(leap.month, 2);
  EXPECT_EQ(leap.day, 29);
}
