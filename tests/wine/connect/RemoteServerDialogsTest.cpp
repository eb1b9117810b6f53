// The Remote Server and Remote Servers dialogs through the dialog driver:
// every control, the OK rule, the two checks in their order, New, Modify,
// Delete, OK and Cancel, the "None" details and the save after each change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConnectionsFixture.h"
#include "TestSupport.h"
#include "UiDriver.h"
#include "connect/ConnectionFile.h"
#include "connect/RemoteServerDialog.h"
#include "connect/RemoteServersDialog.h"
#include "properties/HelpTopics.h"
#include "res/connect_res.h"

using namespace connecttest;

namespace {

// Kept at file level because RecordHelp is a plain function with no object to write into. SetUp
// empties it, so a test sees only the help requests it caused itself.
std::vector<DWORD> s_help;
void RecordHelp(HWND, DWORD context) {
  s_help.push_back(context);
}

// Adds a help recorder to the connection fixture, plus helpers that read the Remote Servers dialog
// and the saved file in a form that one comparison can check.
class RemoteServerDialogsTest : public ConnectionsTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and, in TearDown, taken down last, so the help handler is
    // installed only while the base state exists.
    ConnectionsTest::SetUp();
    s_help.clear();
    SetHelpHandler(RecordHelp);
  }
  void TearDown() override {
    // RecordHelp must not stay installed after the test, or help requests from other tests would
    // land in s_help.
    SetHelpHandler(nullptr);
    ConnectionsTest::TearDown();
  }
  // The connection file as the list text that loading it gives.
  std::string SavedText() {
    // Decodes the bytes on disk into a map of its own, leaving the process-wide list alone.
    // Comparing the result with ListText() therefore shows whether file and memory agree.
    ServerConnectionMap saved;
    DecodeServerConnections(FileBytes(m_path), saved);
    return ListText(saved);
  }
  // The order is address, endpoint, protocol; the expected vectors in the tests rely on it.
  static std::vector<std::string> Details(ui::Window& w) {
    return {w.Text(IDC_SERVERS_ADDRESS), w.Text(IDC_SERVERS_ENDPOINT),
            w.Text(IDC_SERVERS_PROTOCOL)};
  }
  // The order is Modify, Delete, OK: the three buttons that need a selected connection. New and
  // Cancel are left out because they stay usable without one.
  static std::vector<bool> Buttons(ui::Window& w) {
    return {w.Enabled(IDC_SERVERS_MODIFY), w.Enabled(IDC_SERVERS_DELETE), w.Enabled(IDOK)};
  }
};

// With no selection the three detail fields show the literal word "None", not empty text. A record
// with an unknown protocol is different: its protocol field is empty.
const std::vector<std::string> kNone = {"None", "None", "None"};
const std::vector<bool> kOff = {false, false, false};
const std::vector<bool> kOn = {true, true, true};

// ------------------------------------------------------------ Remote Server

TEST_F(RemoteServerDialogsTest, RemoteServerShowsItsControlsAndTheProtocolOfItsId) {
  // Indexed by protocol id, which is not the row number in the sorted box: id 0, "TCP/IP", sits in
  // the third row.
  const char* names[] = {"TCP/IP", "NetBIOS over NetBEUI", "Named Pipe"};
  for (int id = 0; id < 3; ++id) {
    SCOPED_TRACE(id);
    RemoteServerDialog dialog;
    dialog.m_strDescription = "Main";
    dialog.m_strAddress = "srv1";
    dialog.m_strEndpoint = "4999";
    dialog.m_nProtocolId = id;
    ui::Driver driver;
    // The handler must be registered before Run, since Run returns only once the handler has
    // closed the dialog.
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& w) {
      // The box contents are the same in each round, so one picture, taken with "Named Pipe"
      // selected, is enough.
      if (id == 2)
        dlgtest::Shot(w, "remote-server");
      EXPECT_EQ(w.Caption(), "Remote Server");
      EXPECT_EQ(w.Text(IDC_SERVER_DESCRIPTION), "Main");
      EXPECT_EQ(w.Text(IDC_SERVER_ADDRESS), "srv1");
      EXPECT_EQ(w.Text(IDC_SERVER_ENDPOINT), "4999");
      // Sorted by the box; each item still finds its own row.
      EXPECT_EQ(w.Items(IDC_SERVER_PROTOCOL),
                std::vector<std::string>({"Named Pipe", "NetBIOS over NetBEUI", "TCP/IP"}));
      EXPECT_EQ(w.SelectedText(IDC_SERVER_PROTOCOL), names[id]);
      EXPECT_EQ(w.ButtonTexts(), std::vector<std::string>({"OK", "Cancel", "Help"}));
      EXPECT_EQ(w.DefaultButton(), IDOK);
      EXPECT_TRUE(w.Enabled(IDOK));
      // Address and endpoint stop at 64 characters, while the description must accept more. The
      // connection file tests save a description of 400 characters.
      EXPECT_EQ(SendMessageA(w.Item(IDC_SERVER_ADDRESS), EM_GETLIMITTEXT, 0, 0), 64);
      EXPECT_EQ(SendMessageA(w.Item(IDC_SERVER_ENDPOINT), EM_GETLIMITTEXT, 0, 0), 64);
      EXPECT_GT(SendMessageA(w.Item(IDC_SERVER_DESCRIPTION), EM_GETLIMITTEXT, 0, 0), 64);
      w.Click(ID_HELP);
      // Choosing another protocol changes the id; the box's order is not the table's.
      w.Select(IDC_SERVER_PROTOCOL, names[(id + 1) % 3]);
      w.Click(IDOK);
    });
    EXPECT_EQ(dialog.Run(), IDOK);
    driver.Verify();
    // The ids move on by one and wrap: 0 becomes 1, 1 becomes 2 and 2 becomes 0. A dialog that
    // stored the row number instead of the id would fail here.
    EXPECT_EQ(dialog.m_nProtocolId, (id + 1) % 3);
  }
  // s_help is not emptied between rounds, so one Help click in each of the three rounds leaves
  // three equal contexts.
  EXPECT_EQ(s_help, std::vector<DWORD>(3, ControlHelpContext(IDD_REMOTE_SERVER, ID_HELP)));
}

// Remote Servers stands centred on its owner, and Remote Server, opened by
// New, on Remote Servers.
TEST_F(RemoteServerDialogsTest, EachDialogIsCentredOnItsOwner) {
  dlgtest::OwnerWindow owner;
  RemoteServersDialog dialog(owner.Handle());
  ui::Driver driver;
  driver.Ignore(owner.Handle());
  driver.Expect(ui::Match::Template(IDD_REMOTE_SERVERS), [&](ui::Window& w) {
    dlgtest::Shot(ui::Window(GetDesktopWindow()), "remote-servers-over-its-owner");
    EXPECT_EQ(w.Owner(), owner.Handle());
    EXPECT_TRUE(dlgtest::CentredOn(w.Handle(), owner.Handle()));
    ui::Driver nested;
    nested.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& edit) {
      dlgtest::Shot(ui::Window(GetDesktopWindow()), "remote-server-over-remote-servers");
      EXPECT_EQ(edit.Owner(), w.Handle());
      EXPECT_TRUE(dlgtest::CentredOn(edit.Handle(), w.Handle()));
      edit.Click(IDCANCEL);
    });
    w.Click(IDC_SERVERS_NEW);
    nested.Verify();
    w.Click(IDCANCEL);
  });
  dialog.Run();
  driver.Verify();
}

TEST_F(RemoteServerDialogsTest, OkNeedsADescriptionAnAddressAndAnEndpoint) {
  // The first eight rows are the eight ways to fill or leave empty three fields. The last row
  // shows that a single space counts as filled, so the rule tests for empty text and does not
  // trim.
  struct Case {
    const char* description;
    const char* address;
    const char* endpoint;
    bool enabled;
  } cases[] = {
      {"", "", "", false},   {"d", "", "", false},  {"", "a", "", false},
      {"", "", "e", false},  {"d", "a", "", false}, {"d", "", "e", false},
      {"", "a", "e", false}, {"d", "a", "e", true}, {" ", " ", " ", true},
  };
  RemoteServerDialog dialog;
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& w) {
    EXPECT_FALSE(w.Enabled(IDOK));  // a new connection starts empty
    EXPECT_EQ(w.SelectedText(IDC_SERVER_PROTOCOL), "TCP/IP");
    // The rows share one open dialog, so the button has to follow each edit. Type replaces the old
    // text: after the row "d", "a", "" the next row clears the address, and OK must stay disabled
    // although the endpoint is now filled.
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.description) + "|" + c.address + "|" + c.endpoint);
      w.Type(IDC_SERVER_DESCRIPTION, c.description);
      w.Type(IDC_SERVER_ADDRESS, c.address);
      w.Type(IDC_SERVER_ENDPOINT, c.endpoint);
      EXPECT_EQ(w.Enabled(IDOK), c.enabled);
    }
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialog.Run(), IDCANCEL);
  driver.Verify();
}

TEST_F(RemoteServerDialogsTest, ColonThenDuplicateAreRefusedInThatOrder) {
  // Both connections are in the list and in the file, so the rows below do not depend on which of
  // the two the duplicate check consults.
  Add(Record("Main", "srv1", "ncacn_ip_tcp", "4999"));
  Add(Record("Backup", "srv2", "ncacn_ip_tcp", "4999"));
  ASSERT_TRUE(SaveServerConnections());
  const char kColon[] = "':' is not allowed in server description.";
  const char kDuplicate[] = "Duplicate server description.\nServer description must be unique.";
  struct Case {
    const char* start;  // the description the dialog starts with
    const char* typed;
    const char* message;  // null: accepted
  } cases[] = {
      {"", "New", nullptr},
      {"", "main", kDuplicate},
      {"", "MAIN", kDuplicate},
      {"", "Ma:in", kColon},
      {"", ":", kColon},
      {"Backup", "Main:", kColon},  // both faults: the colon is named first
      {"Main", "main", nullptr},    // the connection keeps its own name
      {"Main", "MAIN", nullptr},
      {"Main", "Backup", kDuplicate},  // but not another's
      {"Main", "bACKUP", kDuplicate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " -> " + c.typed);
    RemoteServerDialog dialog;
    // The description set before Run is the name the connection may keep. "Main" typed over a
    // start of "Main" in other capitals passes, while the same text typed into a new connection is
    // a duplicate.
    dialog.m_strDescription = c.start;
    // Address and endpoint are filled in advance so that OK is enabled and only the description
    // decides the outcome.
    dialog.m_strAddress = "host";
    dialog.m_strEndpoint = "1";
    ui::Driver driver;
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& w) {
      w.Type(IDC_SERVER_DESCRIPTION, c.typed);
      if (c.message) {
        // The message box opens inside the click on OK, so its handler has to be registered before
        // that click.
        driver.Expect(ui::Match::Box(c.message), [&](ui::Window& box) {
          EXPECT_EQ(box.MessageText(), c.message);
          EXPECT_EQ(box.MessageIcon(), ui::BoxIcon::Exclamation);
          EXPECT_EQ(box.Caption(), dlgtest::kAppTitle);
          box.Answer(IDOK);
        });
        w.Click(IDOK);
        // A refusal keeps the dialog open with the focus back on the description, so the user can
        // correct it. The test then has to leave through Cancel.
        EXPECT_TRUE(w.IsOpen());
        EXPECT_EQ(w.FocusedId(), IDC_SERVER_DESCRIPTION);
        w.Click(IDCANCEL);
      } else {
        w.Click(IDOK);
      }
    });
    // Refused rows end with the Cancel click above, accepted ones with OK.
    EXPECT_EQ(dialog.Run(), c.message ? IDCANCEL : IDOK);
    driver.Verify();
    if (!c.message) {
      // An accepted description is kept exactly as typed, capitals included, while the start
      // description still holds the old name. A caller can use the pair to find the old entry
      // after a rename.
      EXPECT_EQ(dialog.m_strDescription, c.typed);
      EXPECT_EQ(dialog.m_strStartDescription, c.start);
    }
  }
}

// ----------------------------------------------------------- Remote Servers

TEST_F(RemoteServerDialogsTest, AnEmptyListShowsNoneAndOffersOnlyNew) {
  RemoteServersDialog dialog;
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_REMOTE_SERVERS), [&](ui::Window& w) {
    EXPECT_EQ(w.Caption(), "Remote Servers");
    EXPECT_TRUE(w.Items(IDC_SERVERS_LIST).empty());
    // With no connection to show, the details fall back to "None" and the buttons that act on a
    // selection are off.
    EXPECT_EQ(Details(w), kNone);
    EXPECT_EQ(Buttons(w), kOff);
    EXPECT_TRUE(w.Enabled(IDC_SERVERS_NEW));
    EXPECT_TRUE(w.Enabled(IDCANCEL));
    EXPECT_EQ(w.ButtonTexts(),
              std::vector<std::string>({"OK", "Cancel", "New...", "Modify...", "Delete", "Help"}));
    // OK stays the default button even while it is disabled.
    EXPECT_EQ(w.DefaultButton(), IDOK);
    w.Click(ID_HELP);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialog.Run(), IDCANCEL);
  driver.Verify();
  // Cancel leaves no chosen connection, so callers must test the pointer before using it.
  EXPECT_EQ(dialog.ChosenConnection(), nullptr);
  EXPECT_EQ(s_help, std::vector<DWORD>({ControlHelpContext(IDD_REMOTE_SERVERS, ID_HELP)}));
  EXPECT_FALSE(zeztest::FileExists(m_path)) << "nothing changed, nothing saved";
}

TEST_F(RemoteServerDialogsTest, NewModifyDeleteAndOkSaveEachChange) {
  Add(Record("Main", "srv1.example.com", "ncacn_ip_tcp", "4999"));
  Add(Record("Zeta", "z", "ncacn_ip_tcp", "1"));
  // File and list start out equal, so the later comparisons of SavedText() show what each step
  // wrote.
  ASSERT_TRUE(SaveServerConnections());
  RemoteServersDialog dialog;
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_REMOTE_SERVERS), [&](ui::Window& w) {
    EXPECT_EQ(w.Items(IDC_SERVERS_LIST), std::vector<std::string>({"Main", "Zeta"}));
    // Opening the dialog selects the first row, which is why the details are filled and the
    // buttons enabled without a click.
    EXPECT_EQ(w.SelectedText(IDC_SERVERS_LIST), "Main");  // the first
    EXPECT_EQ(Details(w), std::vector<std::string>({"srv1.example.com", "4999", "TCP/IP"}));
    EXPECT_EQ(Buttons(w), kOn);

    // New: an empty record, TCP/IP; a named pipe typed bare.
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& edit) {
      EXPECT_EQ(edit.Text(IDC_SERVER_DESCRIPTION), "");
      EXPECT_EQ(edit.Text(IDC_SERVER_ADDRESS), "");
      EXPECT_EQ(edit.Text(IDC_SERVER_ENDPOINT), "");
      EXPECT_EQ(edit.SelectedText(IDC_SERVER_PROTOCOL), "TCP/IP");
      edit.Type(IDC_SERVER_DESCRIPTION, "Pipes");
      edit.Type(IDC_SERVER_ADDRESS, "build-pc");
      edit.Type(IDC_SERVER_ENDPOINT, "corvid");
      edit.Select(IDC_SERVER_PROTOCOL, "Named Pipe");
      edit.Click(IDOK);
    });
    // The edit dialog runs inside this click. When the click returns, the list, the selection and
    // the file already show the result.
    w.Click(IDC_SERVERS_NEW);
    EXPECT_EQ(w.Items(IDC_SERVERS_LIST), std::vector<std::string>({"Main", "Pipes", "Zeta"}));
    // The new entry is selected where sorting put it, between "Main" and "Zeta", not at the end.
    EXPECT_EQ(w.SelectedText(IDC_SERVERS_LIST), "Pipes");
    EXPECT_EQ(Details(w), std::vector<std::string>({"build-pc", "corvid", "Named Pipe"}));
    EXPECT_EQ(SavedText(), ListText());
    // The details show the bare "corvid", but the record and the file hold the endpoint with its
    // prefix, "\pipe\corvid".
    EXPECT_NE(SavedText().find("Pipes=Pipes|build-pc|ncacn_np|\\pipe\\corvid"), std::string::npos);
    dlgtest::Shot(w, "remote-servers");

    // Modify: the bare pipe name again; a rename in capitals only re-keys.
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& edit) {
      EXPECT_EQ(edit.Text(IDC_SERVER_DESCRIPTION), "Pipes");
      EXPECT_EQ(edit.Text(IDC_SERVER_ADDRESS), "build-pc");
      EXPECT_EQ(edit.Text(IDC_SERVER_ENDPOINT), "corvid");
      EXPECT_EQ(edit.SelectedText(IDC_SERVER_PROTOCOL), "Named Pipe");
      edit.Type(IDC_SERVER_DESCRIPTION, "PIPES");
      // A prefix typed in capitals is recognized and kept as typed: stored as "\PIPE\corvid2",
      // shown as "corvid2".
      edit.Type(IDC_SERVER_ENDPOINT, "\\PIPE\\corvid2");
      edit.Click(IDOK);
    });
    w.Click(IDC_SERVERS_MODIFY);
    EXPECT_EQ(w.Items(IDC_SERVERS_LIST), std::vector<std::string>({"Main", "PIPES", "Zeta"}));
    EXPECT_EQ(w.SelectedText(IDC_SERVERS_LIST), "PIPES");
    EXPECT_EQ(Details(w), std::vector<std::string>({"build-pc", "corvid2", "Named Pipe"}));
    // The whole text is compared, so an entry left under the old key "Pipes" would show up as a
    // fourth line.
    EXPECT_EQ(SavedText(),
              "Main=Main|srv1.example.com|ncacn_ip_tcp|4999\n"
              "PIPES=PIPES|build-pc|ncacn_np|\\PIPE\\corvid2\n"
              "Zeta=Zeta|z|ncacn_ip_tcp|1\n");

    // Modify cancelled: nothing changes.
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& edit) {
      edit.Type(IDC_SERVER_DESCRIPTION, "Gone");
      edit.Click(IDCANCEL);
    });
    // The name typed before Cancel must not reach the list, so "PIPES" keeps its place and
    // spelling.
    w.Click(IDC_SERVERS_MODIFY);
    EXPECT_EQ(w.Items(IDC_SERVERS_LIST), std::vector<std::string>({"Main", "PIPES", "Zeta"}));

    // New cancelled: nothing is added.
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& edit) {
      edit.Type(IDC_SERVER_DESCRIPTION, "Never");
      edit.Click(IDCANCEL);
    });
    w.Click(IDC_SERVERS_NEW);
    EXPECT_EQ(w.Items(IDC_SERVERS_LIST), std::vector<std::string>({"Main", "PIPES", "Zeta"}));

    // Delete answered No: nothing happens.
    w.Select(IDC_SERVERS_LIST, "Zeta");
    // The details follow the selection at once, without any other action.
    EXPECT_EQ(Details(w), std::vector<std::string>({"z", "1", "TCP/IP"}));
    driver.Expect(ui::Match::Box("Delete this connection?"), [&](ui::Window& box) {
      EXPECT_EQ(box.MessageIcon(), ui::BoxIcon::Question);
      EXPECT_EQ(box.ButtonIds(), std::vector<int>({IDYES, IDNO}));
      box.Answer(IDNO);
    });
    // Delete acts only after Yes; with No the three entries remain.
    w.Click(IDC_SERVERS_DELETE);
    EXPECT_EQ(w.Items(IDC_SERVERS_LIST).size(), 3u);

    // Delete: the item above is selected next.
    driver.ExpectMessageBox("Delete this connection?", IDYES);
    w.Click(IDC_SERVERS_DELETE);
    EXPECT_EQ(w.Items(IDC_SERVERS_LIST), std::vector<std::string>({"Main", "PIPES"}));
    // "Zeta" was row 2, so the selection moves to row 1, "PIPES".
    EXPECT_EQ(w.SelectedText(IDC_SERVERS_LIST), "PIPES");
    EXPECT_EQ(SavedText().find("Zeta"), std::string::npos);

    // Deleting the first leaves nothing selected.
    w.Select(IDC_SERVERS_LIST, "Main");
    driver.ExpectMessageBox("Delete this connection?", IDYES);
    w.Click(IDC_SERVERS_DELETE);
    EXPECT_EQ(w.Items(IDC_SERVERS_LIST), std::vector<std::string>({"PIPES"}));
    // The same step up from row 0 gives -1, which is no selection, although "PIPES" is still in
    // the list.
    EXPECT_EQ(w.Selection(IDC_SERVERS_LIST), -1);
    EXPECT_EQ(Details(w), kNone);
    // OK is off as well, because it would have no connection to return.
    EXPECT_EQ(Buttons(w), kOff);
    EXPECT_EQ(SavedText(), "PIPES=PIPES|build-pc|ncacn_np|\\PIPE\\corvid2\n");

    // Selecting a row again brings the three buttons back, so OK can close the dialog with "PIPES"
    // chosen.
    w.Select(IDC_SERVERS_LIST, "PIPES");
    EXPECT_EQ(Buttons(w), kOn);
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.Run(), IDOK);
  driver.Verify();
  // The choice is read after Run has returned, so it must outlive the dialog window.
  ASSERT_NE(dialog.ChosenConnection(), nullptr);
  ScmServerConnection chosen;
  ASSERT_TRUE(dialog.CopyChosenConnection(chosen));
  EXPECT_EQ(chosen.ServerDescription(), "PIPES");
  // The chosen record carries the stored endpoint with its prefix, not the bare form seen in the
  // details.
  EXPECT_EQ(chosen.ServerEndpoint(), "\\PIPE\\corvid2");
  EXPECT_EQ(ListText(), "PIPES=PIPES|build-pc|ncacn_np|\\PIPE\\corvid2\n");
  EXPECT_EQ(SavedText(), ListText());
}

TEST_F(RemoteServerDialogsTest, TheSigningKeyIsShownAndForgottenAndAKeylessServerAllowedByChoice) {
  const std::string key = "SHA256:WMBI5F/YuEgf/+9KqrWLz4QS7uIsmejw/EitmaJdc95Q";
  for (const char* name : {"Kept", "Forgotten", "Moved", "New"}) {
    ScmServerConnection r = Record(name, "srv", "ncacn_ip_tcp", "4999");
    if (std::string(name) != "New") {
      r.SetServerKeyFingerprint(key);
      r.SetProjectPins({{"demo", ScmServerConnection::kPinSecurity}});
    }
    Add(r);
  }
  ASSERT_TRUE(SaveServerConnections());
  struct Case {
    const char* record;
    bool forget;
    const char* newAddress;  // null: unchanged
    bool keyKept;
  } cases[] = {
      {"Kept", false, nullptr, true},
      {"Forgotten", true, nullptr, false},
      {"Moved", false, "elsewhere", false},
  };
  RemoteServersDialog dialog;
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_REMOTE_SERVERS), [&](ui::Window& w) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.record);
      w.Select(IDC_SERVERS_LIST, c.record);
      driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& edit) {
        EXPECT_EQ(edit.Text(IDC_SERVER_KEY), key);
        EXPECT_TRUE(edit.Enabled(IDC_SERVER_FORGET_KEY));
        EXPECT_FALSE(edit.Checked(IDC_SERVER_FORGET_KEY));
        EXPECT_FALSE(edit.Checked(IDC_SERVER_ALLOW_UNAUTHENTICATED));
        if (!c.forget && !c.newAddress)
          dlgtest::Shot(edit, "remote-server-key");
        if (c.forget)
          edit.Check(IDC_SERVER_FORGET_KEY);
        if (c.newAddress)
          edit.Type(IDC_SERVER_ADDRESS, c.newAddress);
        edit.Click(IDOK);
      });
      w.Click(IDC_SERVERS_MODIFY);
    }
    // A record that has met no server yet says so, and has nothing to forget.
    w.Select(IDC_SERVERS_LIST, "New");
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& edit) {
      EXPECT_EQ(edit.Text(IDC_SERVER_KEY), "Not known yet: trusted on the first connection");
      EXPECT_FALSE(edit.Enabled(IDC_SERVER_FORGET_KEY));
      // A server of protocol version 2 is used only where the user said so.
      edit.Check(IDC_SERVER_ALLOW_UNAUTHENTICATED);
      edit.Click(IDOK);
    });
    w.Click(IDC_SERVERS_MODIFY);
    w.Click(IDCANCEL);
  });
  dialog.Run();
  driver.Verify();
  ServerConnectionMap saved;
  ASSERT_TRUE(DecodeServerConnections(FileBytes(m_path), saved));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    ASSERT_EQ(saved.count(c.record), 1u);
    const ScmServerConnection& r = *saved[c.record];
    EXPECT_EQ(r.ServerKeyFingerprint(), c.keyKept ? key : std::string());
    // What the projects asked for goes with the key.
    EXPECT_EQ(r.ProjectPins().empty(), !c.keyKept);
    EXPECT_FALSE(r.AllowUnauthenticated());
  }
  ASSERT_EQ(saved.count("New"), 1u);
  EXPECT_TRUE(saved["New"]->AllowUnauthenticated());
}

TEST_F(RemoteServerDialogsTest, AnUnknownProtocolShowsEmptyAndBecomesTcpOnModify) {
  // The protocol is not in the table, and the endpoint looks like a pipe on purpose, to show that
  // the prefix is hidden only for named pipes.
  Add(Record("Odd", "far", "ncacn_http", "\\pipe\\x"));
  ASSERT_TRUE(SaveServerConnections());
  RemoteServersDialog dialog;
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_REMOTE_SERVERS), [&](ui::Window& w) {
    // An unknown protocol shows as empty text, and the endpoint keeps its prefix.
    EXPECT_EQ(Details(w), std::vector<std::string>({"far", "\\pipe\\x", ""}));
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& edit) {
      // The edit dialog has no row for the unknown protocol and falls back to TCP/IP. Pressing OK
      // without touching anything therefore rewrites the protocol.
      EXPECT_EQ(edit.SelectedText(IDC_SERVER_PROTOCOL), "TCP/IP");
      EXPECT_EQ(edit.Text(IDC_SERVER_ENDPOINT), "\\pipe\\x");
      edit.Click(IDOK);
    });
    w.Click(IDC_SERVERS_MODIFY);
    EXPECT_EQ(Details(w), std::vector<std::string>({"far", "\\pipe\\x", "TCP/IP"}));
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialog.Run(), IDCANCEL);
  driver.Verify();
  // Cancel does not undo what was saved.
  EXPECT_EQ(SavedText(), "Odd=Odd|far|ncacn_ip_tcp|\\pipe\\x\n");
  // Cancel gives up the choice, but the modification was already saved when the edit dialog
  // closed.
  EXPECT_EQ(dialog.ChosenConnection(), nullptr);
}

TEST_F(RemoteServerDialogsTest, TheListIsReadFromTheFileBeforeItsFirstUse) {
  // Another run of the IDE left two connections; this process has not
  // looked at the list yet.
  ServerConnectionMap earlier;
  // The map is built apart from the process-wide list and written straight to the file, so only a
  // load can bring these entries into the list.
  earlier["Kept"] = std::make_unique<ScmServerConnection>(Record("Kept", "k", "ncacn_ip_tcp", "1"));
  earlier["Also"] =
      std::make_unique<ScmServerConnection>(Record("Also", "a", "ncacn_np", "\\pipe\\a"));
  WriteBytes(m_path, EncodeServerConnections(earlier));
  LoadServerConnections();
  // The names come back sorted, although "Kept" was put in first.
  EXPECT_EQ(ServerDescriptions(), std::vector<std::string>({"Also", "Kept"}));
  ScmServerConnection found;
  // Lookup by description needs the exact capitals, unlike the duplicate check, which ignores
  // case.
  EXPECT_TRUE(FindServerConnection("Kept", found));
  EXPECT_EQ(found.ServerName(), "k");
  EXPECT_FALSE(FindServerConnection("kept", found));  // exact lookup

  RemoteServersDialog dialog;
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_REMOTE_SERVERS), [&](ui::Window& w) {
    EXPECT_EQ(w.Items(IDC_SERVERS_LIST), std::vector<std::string>({"Also", "Kept"}));
    // The address is "a" and the endpoint "\pipe\a" is shown without its prefix, so both fields
    // read the same.
    EXPECT_EQ(Details(w), std::vector<std::string>({"a", "a", "Named Pipe"}));
    // OK without a click on the list takes the first row, "Also", which was selected on opening.
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.Run(), IDOK);
  driver.Verify();
  ASSERT_NE(dialog.ChosenConnection(), nullptr);
  EXPECT_EQ(dialog.ChosenConnection()->ServerDescription(), "Also");
}

TEST_F(RemoteServerDialogsTest, WithAFileThatCannotBeWrittenTheListInMemoryStillRules) {
  Add(Record("Main", "srv1", "ncacn_ip_tcp", "4999"));
  ASSERT_TRUE(SaveServerConnections());
  const std::string saved = FileBytes(m_path);
  // A share mode of 0 keeps others from opening or replacing the file while this handle is open,
  // so the save must fail.
  HANDLE held = CreateFileA(m_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RemoteServersDialog dialog;
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_REMOTE_SERVERS), [&](ui::Window& w) {
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& edit) {
      edit.Type(IDC_SERVER_DESCRIPTION, "Extra");
      edit.Type(IDC_SERVER_ADDRESS, "x");
      edit.Type(IDC_SERVER_ENDPOINT, "1");
      edit.Click(IDOK);
    });
    // Registered before the click because the warning comes within it: the edit dialog closes
    // first, then the save fails.
    driver.ExpectMessageBox("will be lost when the IDE closes", IDOK);
    w.Click(IDC_SERVERS_NEW);
    // The failed save does not take the new entry back out of the list.
    EXPECT_EQ(w.Items(IDC_SERVERS_LIST), std::vector<std::string>({"Extra", "Main"}));
    // Only the list in memory holds "Extra": a second one is still refused.
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& edit) {
      edit.Type(IDC_SERVER_DESCRIPTION, "EXTRA");
      edit.Type(IDC_SERVER_ADDRESS, "y");
      edit.Type(IDC_SERVER_ENDPOINT, "2");
      // The text given here is only the first line of the message. It is registered inside the
      // handler because the box opens during the click on OK.
      driver.ExpectMessageBox("Duplicate server description.", IDOK);
      edit.Click(IDOK);
      EXPECT_TRUE(edit.IsOpen());
      edit.Click(IDCANCEL);
    });
    w.Click(IDC_SERVERS_NEW);
    // The second New was cancelled and changed nothing, so no further warning is expected here.
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(dialog.Run(), IDCANCEL);
  driver.Verify();
  // Closed before the file is read, because the handle shares nothing and would block that read
  // too.
  CloseHandle(held);
  EXPECT_EQ(FileBytes(m_path), saved);
  // Memory keeps both connections, while the file still has the bytes it had before the dialog
  // opened.
  EXPECT_EQ(ListText(), "Extra=Extra|x|ncacn_ip_tcp|1\nMain=Main|srv1|ncacn_ip_tcp|4999\n");
}

}  // namespace
