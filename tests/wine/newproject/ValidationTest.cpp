// The New Dadorer dialog before anything is created: its first state, the
// local and remote forms, and the checks of OK in their order.
#include <gtest/gtest.h>

#include "NewProjectFixture.h"
#include "support/EncryptionProbe.h"
#include "connect/ServerConnections.h"
#include "properties/HelpTopics.h"
#include "res/connect_res.h"

namespace {

using nptest::NewProjectTest;

constexpr const char* kWorkDirQuestion =
    "Working directory doesn't exist. Do you want to create it?";
constexpr const char* kDadorerDirQuestion =
    "Dadorer directory doesn't exist. Do you want to create it?";

// Runs the dialog prefilled for "Proj"; `act` drives it and ends it.
INT_PTR RunDialog(NewDadorerDialog& dialog,
                  const std::function<void(ui::Driver&, ui::Window&)>& act) {
  // The handler must be in place before DoModal, which returns only when the dialog ends. An `act`
  // that does not close the dialog would leave the test waiting there.
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_NEW_DADORER), [&](ui::Window& w) { act(driver, w); });
  INT_PTR result = dialog.DoModal();
  driver.Verify();
  return result;
}

TEST_F(NewProjectTest, StartsPrefilledInTheLocalForm) {
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  INT_PTR result = RunDialog(dialog, [&](ui::Driver&, ui::Window& w) {
    dlgtest::Shot(w, "new-dadorer");
    EXPECT_EQ(w.Caption(), "New Dadorer");
    EXPECT_LE(dlgtest::OffCentre(w.Handle()), 4);
    EXPECT_EQ(w.Text(IDC_NEWDAD_WORKING_DIR), work);
    EXPECT_EQ(w.Text(IDC_NEWDAD_NAME), "Proj");
    // Still without ".cvp": the extension is added only when OK is pressed.
    EXPECT_EQ(w.Text(IDC_NEWDAD_FILE_NAME), "Proj");
    // The project file's folder starts empty, so in the local form OK is refused until a test
    // types one.
    EXPECT_EQ(w.Text(IDC_NEWDAD_FILE_PATH), "");
    EXPECT_TRUE(w.Checked(IDC_NEWDAD_LOCAL));
    EXPECT_FALSE(w.Checked(IDC_NEWDAD_REMOTE));
    for (int id : {IDC_NEWDAD_SECURITY, IDC_NEWDAD_AUDIT_LOG, IDC_NEWDAD_CREATE_SUBPROJECTS})
      EXPECT_TRUE(w.Checked(id)) << id;
    for (int id : {IDC_NEWDAD_FORCE_WORKDIR, IDC_NEWDAD_FORCE_SUB_WORKDIR, IDC_NEWDAD_ENCRYPT})
      EXPECT_FALSE(w.Checked(id)) << id;
    for (int id :
         {IDC_NEWDAD_SERVER, IDC_NEWDAD_SERVERS, IDC_NEWDAD_SERVER_LABEL, IDC_NEWDAD_ENCRYPT})
      EXPECT_FALSE(w.Enabled(id)) << id;
    for (int id : {IDC_NEWDAD_FILE_PATH, IDC_NEWDAD_FILE_PATH_BROWSE, IDC_NEWDAD_WORKDIR_BROWSE,
                   IDC_NEWDAD_WORKING_DIR, IDC_NEWDAD_SECURITY, IDC_NEWDAD_FORCE_SUB_WORKDIR})
      EXPECT_TRUE(w.Enabled(id)) << id;
    // The vault-format group and its neighbours are never seen.
    for (int id : {IDC_NEWDAD_VAULT_NATIVE, IDC_NEWDAD_VAULT_PVCS, IDC_NEWDAD_SHADOW,
                   IDC_NEWDAD_HIDDEN_EDIT, IDC_NEWDAD_HIDDEN_BROWSE})
      EXPECT_FALSE(w.Visible(id)) << id;
    // The edit controls themselves are asked for their limits. Such a limit holds for typing by
    // hand but not for text set by a program, so the length checks of OK can still be reached with
    // 229 or 261 characters.
    const std::pair<int, int> limits[] = {{IDC_NEWDAD_NAME, 228},
                                          {IDC_NEWDAD_WORKING_DIR, 260},
                                          {IDC_NEWDAD_FILE_NAME, 255},
                                          {IDC_NEWDAD_FILE_PATH, 260}};
    for (auto [id, limit] : limits)
      EXPECT_EQ(SendMessageA(w.Item(id), EM_GETLIMITTEXT, 0, 0), limit) << id;
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(dialog.m_pDadorer, nullptr);
  EXPECT_EQ(dialog.m_nVaultFormat, -1);
}

TEST_F(NewProjectTest, WithoutWorkDirBrowseTheFolderCannotBeChanged) {
  // The second constructor argument governs the button and the edit together: with true, as in the
  // other tests, both can be used; with false the button is hidden and the edit disabled.
  NewDadorerDialog dialog(nullptr, false);
  Prefill(dialog);
  RunDialog(dialog, [&](ui::Driver&, ui::Window& w) {
    EXPECT_FALSE(w.Visible(IDC_NEWDAD_WORKDIR_BROWSE));
    EXPECT_FALSE(w.Enabled(IDC_NEWDAD_WORKING_DIR));
    w.Click(IDCANCEL);
  });
}

TEST_F(NewProjectTest, RemoteAndLocalFormsAndTheSubprojectOptions) {
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  RunDialog(dialog, [&](ui::Driver&, ui::Window& w) {
    // Unticked first, so that the tick found after the return to the local form must have been set
    // by the switching and is not just the starting value.
    w.Check(IDC_NEWDAD_SECURITY, false);
    w.Click(IDC_NEWDAD_REMOTE);
    nptest::ExpectServerForm(w);
    // Wine's ADVAPI32 has the whole cryptographic interface.
    ASSERT_TRUE(IsEncryptionAvailable());
    EXPECT_TRUE(w.Enabled(IDC_NEWDAD_ENCRYPT));
    // Ticked so that the return to the local form has something to clear.
    w.Check(IDC_NEWDAD_ENCRYPT, true);
    dlgtest::Shot(w, "new-dadorer-remote");

    w.Click(IDC_NEWDAD_LOCAL);
    EXPECT_TRUE(w.Enabled(IDC_NEWDAD_SECURITY));
    EXPECT_TRUE(w.Checked(IDC_NEWDAD_SECURITY));
    EXPECT_FALSE(w.Checked(IDC_NEWDAD_ENCRYPT));
    EXPECT_FALSE(w.Enabled(IDC_NEWDAD_ENCRYPT));
    for (int id : {IDC_NEWDAD_SERVER, IDC_NEWDAD_SERVERS, IDC_NEWDAD_SERVER_LABEL})
      EXPECT_FALSE(w.Enabled(id)) << id;
    EXPECT_TRUE(w.Enabled(IDC_NEWDAD_FILE_PATH));

    // Ticked so that switching the subprojects off can be seen to clear it. Switching them on
    // again only enables the box; the tick does not come back.
    w.Check(IDC_NEWDAD_FORCE_SUB_WORKDIR, true);
    w.Click(IDC_NEWDAD_CREATE_SUBPROJECTS);  // off
    EXPECT_FALSE(w.Checked(IDC_NEWDAD_FORCE_SUB_WORKDIR));
    EXPECT_FALSE(w.Enabled(IDC_NEWDAD_FORCE_SUB_WORKDIR));
    w.Click(IDC_NEWDAD_CREATE_SUBPROJECTS);  // on again
    EXPECT_TRUE(w.Enabled(IDC_NEWDAD_FORCE_SUB_WORKDIR));
    EXPECT_FALSE(w.Checked(IDC_NEWDAD_FORCE_SUB_WORKDIR));
    w.Click(IDCANCEL);
  });
  // The probe ran once, however often the form changed.
  EXPECT_EQ(EncryptionProbeCount(), 1);
}

// One row of the checks of OK: what is typed over the valid starting
// values, the questions answered on the way, the message and the control
// that has the focus afterwards.
struct Step {
  const char* what;
  // Runs after the valid values were typed. It is a function because a row may click or make a
  // folder instead of typing.
  std::function<void(ui::Window&)> input;
  // Text of each question and the button that answers it, in the order in which they appear before
  // the refusal.
  std::vector<std::pair<std::string, int>> questions;
  std::string message;
  int focus;
};

// Presses OK once for each step, from the valid starting values with the
// step's changes, and expects its refusal; then cancels. Returns the
// dialog's result.
template <std::size_t N>
INT_PTR PressOkForEach(NewDadorerDialog& dialog, const Step (&steps)[N], const std::string& work,
                       const std::string& store) {
  std::size_t ran = 0;
  INT_PTR result = RunDialog(dialog, [&](ui::Driver& driver, ui::Window& w) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      w.Click(IDC_NEWDAD_LOCAL);
      w.Type(IDC_NEWDAD_NAME, "Proj");
      w.Type(IDC_NEWDAD_FILE_NAME, "Proj.cvp");
      w.Type(IDC_NEWDAD_WORKING_DIR, work);
      w.Type(IDC_NEWDAD_FILE_PATH, store);
      step.input(w);
      for (const auto& [text, answer] : step.questions)
        driver.ExpectMessageBox(text, answer);
      NewProjectTest::ExpectRefusal(driver, w, step.message, step.focus);
      ++ran;
    }
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(ran, N);
  return result;
}

TEST_F(NewProjectTest, TheChecksOfOkInTheirOrder) {
  const std::string missing = root + "\\Missing";
  const std::string badForm = root + "\\a*b";
  const std::string vault = store + "\\Proj.VLT";
  nptest::MakeFolder(root + "\\Taken");
  nptest::WriteFileText(store + "\\Taken.cvp", "a project of someone else");
  nptest::MakeFolder(store + "\\Used.VLT");
  nptest::WriteFileText(store + "\\Blocked.VLT", "a file");
  nptest::WriteFileText(store + "\\Used.VLT\\rev.1", "revisions of someone else");
  auto type = [](int id, std::string text) { return [=](ui::Window& w) { w.Type(id, text); }; };

  const Step steps[] = {
      {"3: a name of 229 characters",
       type(IDC_NEWDAD_NAME, std::string(229, 'n')),
       {},
       "Dadorer name is too long.",
       IDC_NEWDAD_NAME},
      {"2+4: a name of blanks only",
       type(IDC_NEWDAD_NAME, "    "),
       {},
       "Dadorer name required.",
       IDC_NEWDAD_NAME},
      {"5: a name with '!'",
       type(IDC_NEWDAD_NAME, "Pro!j"),
       {},
       "Dadorer or subproject name cannot contain '!' character.",
       IDC_NEWDAD_NAME},
      {"6: no file name",
       type(IDC_NEWDAD_FILE_NAME, ""),
       {},
       "Dadorer file required.",
       IDC_NEWDAD_FILE_NAME},
      {"7: only a dot and the extension",
       type(IDC_NEWDAD_FILE_NAME, ".cvp"),
       {},
       "Enter a valid  base file name",
       IDC_NEWDAD_FILE_NAME},
      {"7: a base name that starts with a dot",
       type(IDC_NEWDAD_FILE_NAME, "..x.cvp"),
       {},
       "Enter a valid  base file name",
       IDC_NEWDAD_FILE_NAME},
      {"8: a colon in the file name",
       type(IDC_NEWDAD_FILE_NAME, "a:b.cvp"),
       {},
       "File name cannot contain any of these characters:  \\ / : * ? \" < > |",
       IDC_NEWDAD_FILE_NAME},
      {"10: a working folder of 261 characters",
       type(IDC_NEWDAD_WORKING_DIR, "C:\\" + std::string(258, 'w')),
       {},
       "Working directory path is too long.",
       IDC_NEWDAD_WORKING_DIR},
      {"9+11: a working folder of blanks",
       type(IDC_NEWDAD_WORKING_DIR, "   "),
       {},
       "Working directory required.",
       IDC_NEWDAD_WORKING_DIR},
      {"13: a missing working folder, not created",
       type(IDC_NEWDAD_WORKING_DIR, missing),
       {{kWorkDirQuestion, IDNO}},
       "Enter a valid path for the working directory.",
       IDC_NEWDAD_WORKING_DIR},
      {"13: a working folder of a bad form",
       type(IDC_NEWDAD_WORKING_DIR, badForm),
       {{"Directory path can not contain any of these characters:", IDOK}},
       "Enter a valid path for the working directory.",
       IDC_NEWDAD_WORKING_DIR},
      {"14: remote access without a server",
       [](ui::Window& w) { w.Click(IDC_NEWDAD_REMOTE); },
       {},
       "Server required.",
       IDC_NEWDAD_SERVER},
      {"15: no project file folder",
       type(IDC_NEWDAD_FILE_PATH, "  "),
       {},
       "Enter a valid path for the project file.",
       IDC_NEWDAD_FILE_PATH},
      {"16: the working folder is the project file's folder",
       type(IDC_NEWDAD_FILE_PATH, work),
       {},
       "Working directory can't contain project files.",
       IDC_NEWDAD_WORKING_DIR},
      {"16: ... in another case, with a backslash",
       type(IDC_NEWDAD_FILE_PATH, zeztest::Lower(work) + "\\"),
       {},
       "Working directory can't contain project files.",
       IDC_NEWDAD_WORKING_DIR},
      {"17: the working folder is the vault",
       [&](ui::Window& w) {
         nptest::MakeFolder(vault);
         w.Type(IDC_NEWDAD_WORKING_DIR, vault);
       },
       {},
       "Working directory can't be the same directory as the project vault directory.",
       IDC_NEWDAD_WORKING_DIR},
      {"18: an existing project file",
       type(IDC_NEWDAD_FILE_NAME, "Taken.cvp"),
       {},
       "Dadorer file can't overwrite an existing file.",
       IDC_NEWDAD_FILE_NAME},
      {"a vault of that name that holds files",
       type(IDC_NEWDAD_FILE_NAME, "Used"),
       {},
       "The vault folder " + store +
           "\\Used.VLT\\ already holds files. Choose another file "
           "name or an empty vault folder.",
       IDC_NEWDAD_FILE_NAME},
      {"a file in the place of the vault",
       type(IDC_NEWDAD_FILE_NAME, "Blocked.cvp"),
       {},
       "The vault folder " + store +
           "\\Blocked.VLT\\ already holds files. Choose another "
           "file name or an empty vault folder.",
       IDC_NEWDAD_FILE_NAME},
      {"19: a missing project folder, not created",
       type(IDC_NEWDAD_FILE_PATH, missing),
       {{kDadorerDirQuestion, IDNO}},
       "Enter a valid path for the project file.",
       IDC_NEWDAD_FILE_PATH},
  };

  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  EXPECT_EQ(PressOkForEach(dialog, steps, work, store), IDCANCEL);
  // Refused checks made nothing.
  EXPECT_FALSE(zeztest::FolderExists(missing));
  EXPECT_FALSE(zeztest::FileExists(store + "\\Proj.cvp"));
}

// Two checks failing at once: the earlier one speaks and takes the focus,
// for each pair of neighbouring checks that two wrong fields can reach.
TEST_F(NewProjectTest, OfTwoFailingChecksTheEarlierSpeaks) {
  nptest::WriteFileText(store + "\\Taken.cvp", "a project of someone else");
  nptest::WriteFileText(work + "\\Taken.cvp", "a project of someone else");
  nptest::MakeFolder(store + "\\Taken.VLT");
  nptest::WriteFileText(store + "\\Taken.VLT\\rev.1", "revisions of someone else");
  auto both = [](int first, std::string a, int second, std::string b) {
    return [=](ui::Window& w) {
      w.Type(first, a);
      w.Type(second, b);
    };
  };
  const Step steps[] = {
      {"name and file name both empty",
       both(IDC_NEWDAD_NAME, "", IDC_NEWDAD_FILE_NAME, ""),
       {},
       "Dadorer name required.",
       IDC_NEWDAD_NAME},
      {"a name with '!' and no file name",
       both(IDC_NEWDAD_NAME, "Pro!j", IDC_NEWDAD_FILE_NAME, ""),
       {},
       "Dadorer or subproject name cannot contain '!' character.",
       IDC_NEWDAD_NAME},
      {"a bad file name and no working folder",
       both(IDC_NEWDAD_FILE_NAME, "a:b.cvp", IDC_NEWDAD_WORKING_DIR, ""),
       {},
       "File name cannot contain any of these characters:  \\ / : * ? \" < > |",
       IDC_NEWDAD_FILE_NAME},
      {"no working folder and no project file folder",
       both(IDC_NEWDAD_WORKING_DIR, "", IDC_NEWDAD_FILE_PATH, ""),
       {},
       "Working directory required.",
       IDC_NEWDAD_WORKING_DIR},
      {"no working folder and remote access without a server",
       [](ui::Window& w) {
         w.Type(IDC_NEWDAD_WORKING_DIR, "");
         w.Click(IDC_NEWDAD_REMOTE);
       },
       {},
       "Working directory required.",
       IDC_NEWDAD_WORKING_DIR},
      {"remote access without a server and no project file folder",
       [](ui::Window& w) {
         w.Type(IDC_NEWDAD_FILE_PATH, "");
         w.Click(IDC_NEWDAD_REMOTE);
       },
       {},
       "Server required.",
       IDC_NEWDAD_SERVER},
      {"the working folder holds the project file, which exists",
       [&](ui::Window& w) {
         w.Type(IDC_NEWDAD_FILE_PATH, work);
         w.Type(IDC_NEWDAD_FILE_NAME, "Taken.cvp");
       },
       {},
       "Working directory can't contain project files.",
       IDC_NEWDAD_WORKING_DIR},
      {"the working folder is the vault, and the project file exists",
       [&](ui::Window& w) {
         w.Type(IDC_NEWDAD_FILE_NAME, "Taken.cvp");
         w.Type(IDC_NEWDAD_WORKING_DIR, store + "\\Taken.VLT");
       },
       {},
       "Working directory can't be the same directory as the project vault directory.",
       IDC_NEWDAD_WORKING_DIR},
      {"the project file exists, and its vault holds files",
       both(IDC_NEWDAD_FILE_NAME, "Taken.cvp", IDC_NEWDAD_FILE_PATH, store),
       {},
       "Dadorer file can't overwrite an existing file.",
       IDC_NEWDAD_FILE_NAME},
  };
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  EXPECT_EQ(PressOkForEach(dialog, steps, work, store), IDCANCEL);
}

// What OK changes on the way even when a later check fails: the completed
// file name, and a folder created on request.
TEST_F(NewProjectTest, TheDefaultExtensionAndTheCreatedFolderStay) {
  struct Completion {
    const char* typed;
    const char* shown;
  };
  // Only a missing extension is completed. "Proj." counts as having none and becomes "Proj.cvp",
  // not "Proj..cvp", while "Proj.txt" and "a.b" keep what was typed.
  const Completion completions[] = {
      {"Proj", "Proj.cvp"}, {"Proj.", "Proj.cvp"}, {"Proj.txt", "Proj.txt"}, {"a.b", "a.b"}};
  const std::string created = root + "\\New Work\\Deeper";
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  int ran = 0;
  RunDialog(dialog, [&](ui::Driver& driver, ui::Window& w) {
    for (const Completion& c : completions) {
      SCOPED_TRACE(c.typed);
      w.Type(IDC_NEWDAD_FILE_NAME, c.typed);
      w.Type(IDC_NEWDAD_NAME, "");  // a later check fails
      ExpectRefusal(driver, w, "Dadorer name required.", IDC_NEWDAD_NAME);
      // The completed name stands in the edit itself, although OK was refused because of the
      // project name.
      EXPECT_EQ(w.Text(IDC_NEWDAD_FILE_NAME), c.shown);
      ++ran;
    }
    // A name of exactly 228 characters passes; the working folder is made
    // on Yes and stays when a later check fails.
    w.Type(IDC_NEWDAD_NAME, std::string(228, 'n'));
    // Neither "New Work" nor "Deeper" exists, so a Yes has to make both levels.
    w.Type(IDC_NEWDAD_WORKING_DIR, created);
    driver.ExpectMessageBox(kWorkDirQuestion, IDYES);
    // The later check that fails is the one for the project file's folder, which Prefill left
    // empty and this test does not fill.
    ExpectRefusal(driver, w, "Enter a valid path for the project file.", IDC_NEWDAD_FILE_PATH);
    EXPECT_TRUE(zeztest::FolderExists(created));
    // A working folder of exactly 260 characters passes its length check and
    // meets the folder check, which refuses what the system could not make.
    std::string longest = root + "\\" + std::string(259 - root.size(), 'L');
    // The root, one backslash and the letters add up to 260 whatever the root's length: a root of
    // 40 characters gets 259 - 40 = 219 letters, and 40 + 1 + 219 = 260.
    ASSERT_EQ(longest.size(), 260u);
    w.Type(IDC_NEWDAD_WORKING_DIR, longest);
    // Two messages follow each other: first the folder check gives its own reason, then the dialog
    // refuses the working folder.
    driver.ExpectMessageBox("Directory path is too long.", IDOK);
    ExpectRefusal(driver, w, "Enter a valid path for the working directory.",
                  IDC_NEWDAD_WORKING_DIR);
    w.Click(IDCANCEL);
  });
  // The number of rows in `completions`; a new row needs a new number here.
  EXPECT_EQ(ran, 4);
}

}  // namespace

namespace {

// Both Browse buttons: the folder chooser with its own title and label,
// starting in the folder of its edit; a chosen folder lands in the edit, a
// cancelled chooser changes nothing.
TEST_F(NewProjectTest, TheBrowseButtonsFillTheirEdits) {
  // Standard control ids of the Windows common dialogs, from dlgs.h: edt1 is 0x480 = 1152 and stc3
  // is 0x442 = 1090.
  constexpr int kChooserNameEdit = 1152;   // edt1
  constexpr int kChooserNameLabel = 1090;  // stc3
  struct Browse {
    int button, edit;
    const char* title;
    const char* label;
    // `start` is what the edit holds when the button is clicked and must be left there by Cancel;
    // `pick` is the folder typed into the chooser.
    std::string start, pick;
    int focusAfter;  // 0: wherever the chooser left it
  };
  const std::string otherWork = root + "\\Other Work";
  const std::string otherStore = store + "\\Projects";
  nptest::MakeFolder(otherWork);
  nptest::MakeFolder(otherStore);
  nptest::MakeFolder(work + "\\Forms");  // something to see where the chooser starts
  const Browse browses[] = {
      {IDC_NEWDAD_WORKDIR_BROWSE, IDC_NEWDAD_WORKING_DIR, "Select working directory.",
       "Working Directory", work, otherWork, 0},
      {IDC_NEWDAD_FILE_PATH_BROWSE, IDC_NEWDAD_FILE_PATH, "Select Dadorer Path", "Dadorer Path",
       store, otherStore, IDC_NEWDAD_FILE_PATH_BROWSE},
  };
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  int ran = 0;
  RunDialog(dialog, [&](ui::Driver& driver, ui::Window& w) {
    // Prefill leaves this edit empty, and the second chooser needs a folder to start in.
    w.Type(IDC_NEWDAD_FILE_PATH, store);
    for (const Browse& b : browses) {
      SCOPED_TRACE(b.title);
      // Cancel has to come first: the edit then still holds `start`, so the second chooser opens
      // in the same folder and the same check fits both rounds. After a pick the edit would hold
      // the other folder.
      for (bool pick : {false, true}) {
        std::string started;
        driver.Expect(ui::Match::Caption(b.title), [&](ui::Window& chooser) {
          char current[MAX_PATH] = {};
          // The chooser makes the folder it shows the current folder of the process, so this tells
          // where it started. It is read before anything is typed into the chooser.
          GetCurrentDirectoryA(MAX_PATH, current);
          started = current;
          EXPECT_EQ(chooser.Text(kChooserNameLabel), b.label);
          if (pick && b.button == IDC_NEWDAD_WORKDIR_BROWSE)
            dlgtest::Shot(chooser, "new-dadorer-browse");
          if (pick)
            chooser.Type(kChooserNameEdit, b.pick);
          chooser.Click(pick ? IDOK : IDCANCEL);
        });
        w.Click(b.button);
        // Compared without regard to case, as Windows does with paths.
        EXPECT_STRCASEEQ(started.c_str(), b.start.c_str());
        EXPECT_EQ(w.Text(b.edit), pick ? b.pick : b.start);
        if (b.focusAfter) {
          EXPECT_EQ(w.FocusedId(), b.focusAfter);
        }
      }
      ++ran;
    }
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(ran, 2);
  // The chosen folders are in the dialog's members although the dialog itself was cancelled.
  EXPECT_EQ(dialog.m_strWorkingDir, otherWork);
  EXPECT_EQ(dialog.m_strFilePath, otherStore);
}

TEST_F(NewProjectTest, AdvancedEditsTheSettingsRecordOnlyOnOk) {
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  int sheets = 0;
  RunDialog(dialog, [&](ui::Driver& driver, ui::Window& w) {
    // Cancel is tried first because the setting starts at 1: Cancel must leave the 1, then OK must
    // bring 0. After an OK the value would already be 0, and Cancel could show nothing.
    for (int answer : {IDCANCEL, IDOK}) {
      driver.Expect(ui::Match::Caption("Advanced Dadorer Settings"), [&](ui::Window& sheet) {
        ++sheets;
        // The settings are on the sheet's current page, a window of its own, while OK and Cancel
        // belong to the sheet around it.
        ui::Window page = dlgtest::CurrentPage(sheet);
        // The hidden vault-format buttons leave "PVCS" chosen: the version
        // counts are not editable.
        EXPECT_FALSE(page.Enabled(IDC_DEFAULTS_DELTA_MAXIMUM));
        EXPECT_FALSE(page.Enabled(IDC_DEFAULTS_OMEGA_COUNT));
        page.Check(IDC_DEFAULTS_COMPRESSION, false);
        sheet.Click(answer);
      });
      w.Click(IDC_NEWDAD_ADVANCED);
      // The sheet's OK writes into the dialog's settings at once, without waiting for OK in the
      // New Dadorer dialog.
      EXPECT_EQ(dialog.m_settings.m_bUseCompression, answer == IDOK ? 0 : 1);
    }
    w.Click(IDCANCEL);
  });
  // One sheet for each answer; without this count the checks inside the handler could be passed
  // over unseen.
  EXPECT_EQ(sheets, 2);
}

TEST_F(NewProjectTest, TheServerBoxAndServers) {
  {
    // The block gives the lock back before the dialog opens, so it is not held while the dialog
    // runs.
    fw::LockGuard lock(SessionLock);
    ServerConnectionMap& list = ServerConnections();
    list.clear();
    // These names tell the two orders apart: by character codes "Zulu" comes before "alpha", since
    // Z is 90 and a is 97. Only an order that ignores case puts "alpha" first.
    for (const char* d : {"Zulu", "alpha"}) {
      auto c = std::make_unique<ScmServerConnection>();
      c->SetServerDescription(d);
      c->SetServerName(std::string(d) + ".example");
      c->SetServerProtocol("ncacn_ip_tcp");
      c->SetServerEndpoint("4999");
      list[d] = std::move(c);
    }
  }
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  RunDialog(dialog, [&](ui::Driver& driver, ui::Window& w) {
    // Sorted without regard to case, the first one chosen.
    EXPECT_EQ(w.Items(IDC_NEWDAD_SERVER), (std::vector<std::string>{"alpha", "Zulu"}));
    EXPECT_EQ(w.Text(IDC_NEWDAD_SERVER), "alpha");
    // The button for the server list is disabled in the local form, so the remote form has to be
    // chosen before it is clicked.
    w.Click(IDC_NEWDAD_REMOTE);
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVERS), [](ui::Window& servers) {
      servers.Select(IDC_SERVERS_LIST, "Zulu");
      servers.Click(IDOK);
    });
    w.Click(IDC_NEWDAD_SERVERS);
    EXPECT_EQ(w.Text(IDC_NEWDAD_SERVER), "Zulu");
    dlgtest::Shot(w, "new-dadorer-remote-server");
    w.Click(IDCANCEL);
  });
  // The dialog's connection follows the choice made in the server list, even though the dialog
  // ends with Cancel. The expected name is "Zulu" with the ".example" added above.
  EXPECT_EQ(dialog.m_connection.ServerName(), "Zulu.example");
  fw::LockGuard lock(SessionLock);
  // The list is shared by the whole process, and the check for remote access without a server
  // needs it empty.
  ServerConnections().clear();
}

}  // namespace

namespace {

// Global because the help handler is a plain function and cannot carry a variable of the test with
// it.
DWORD g_helpContext = 0;
void RecordHelp(HWND, DWORD context) {
  g_helpContext = context;
}

TEST_F(NewProjectTest, HelpOpensTheDialogsTopic) {
  SetHelpHandler(&RecordHelp);
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  RunDialog(dialog, [&](ui::Driver&, ui::Window& w) {
    w.Click(ID_HELP);
    // Help leaves the dialog open, so it still has to be closed.
    w.Click(IDCANCEL);
  });
  // The handler is global too and is taken out again, so that later tests do not report into this
  // variable.
  SetHelpHandler(nullptr);
  // The expected topic is looked up from the pair of dialog and button, so the test follows the
  // help table and needs no number of its own.
  EXPECT_EQ(g_helpContext, ControlHelpContext(IDD_NEW_DADORER, ID_HELP));
}

}  // namespace
