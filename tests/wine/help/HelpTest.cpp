// The help: every id of every dialog and property page of the library leads
// to a page that the compiled guide (zezirovo.chm beside the test, as beside
// the library) holds; the Help buttons ask HTML Help for their dialog's
// page; and the guide opens in HTML Help (a picture of it is kept).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "UiDriver.h"
#include "connect/RemoteServerDialog.h"
#include "connect/RemoteServersDialog.h"
#include "properties/HelpTopics.h"
#include "res/connect_res.h"
#include "res/fileops_res.h"
#include "res/newproject_res.h"
#include "res/properties_res.h"

namespace {

// The names in a compiled help file's directory: its listing chunks
// ("PMGL"), each entry a name and three numbers, all as variable-length
// integers (seven bits a byte, high bit set while more follow).
std::set<std::string> ChmNames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  auto u32 = [&](size_t at) -> uint32_t {
    if (at + 4 > bytes.size())
      return 0;
    return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
           uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  if (bytes.compare(0, 4, "ITSF") != 0)
    return names;
  size_t directory = u32(0x48);
  if (bytes.compare(directory, 4, "ITSP") != 0)
    return names;
  size_t chunkSize = u32(directory + 0x10);
  size_t chunkCount = u32(directory + 0x2C);
  size_t first = directory + u32(directory + 0x08);
  for (size_t c = 0; c < chunkCount && chunkSize > 0x14; ++c) {
    size_t chunk = first + c * chunkSize;
    if (chunk + chunkSize > bytes.size() || bytes.compare(chunk, 4, "PMGL") != 0)
      continue;
    size_t end = chunk + chunkSize - u32(chunk + 4);
    size_t at = chunk + 0x14;
    auto encint = [&]() -> uint64_t {
      uint64_t v = 0;
      while (at < end) {
        uint8_t b = uint8_t(bytes[at++]);
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80))
          break;
      }
      return v;
    };
    while (at < end) {
      uint64_t n = encint();
      if (n == 0 || at + n > end)
        break;
      names.insert(bytes.substr(at, n));
      at += n;
      encint();
      encint();
      encint();
    }
  }
  return names;
}

std::string ModuleFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path);
  return s.substr(0, s.rfind('\\') + 1);
}

// Every dialog template linked into this program (the library's), with the
// control ids of each (classic DLGTEMPLATE, as the .rc files make them).
struct Template {
  UINT id;
  std::vector<UINT> controls;
};

BOOL CALLBACK AddTemplate(HMODULE module, LPCSTR, LPSTR name, LONG_PTR param) {
  if (!IS_INTRESOURCE(name))
    return TRUE;
  auto* out = reinterpret_cast<std::vector<Template>*>(param);
  HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(5));
  const auto* base = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  if (!base)
    return TRUE;
  Template t{static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)), {}};
  const auto* head = reinterpret_cast<const DLGTEMPLATE*>(base);
  const WORD* p = reinterpret_cast<const WORD*>(head + 1);
  auto skipText = [&]() {  // a name, a class or a title: 0, 0xFFFF and an ordinal, or a string
    if (*p == 0xFFFF)
      p += 2;
    else
      while (*p++ != 0) {
      }
  };
  skipText();  // menu
  skipText();  // class
  skipText();  // title
  if (head->style & DS_SETFONT) {
    ++p;  // point size
    while (*p++ != 0) {
    }
  }
  for (WORD i = 0; i < head->cdit; ++i) {
    p = reinterpret_cast<const WORD*>((reinterpret_cast<ULONG_PTR>(p) + 3) & ~ULONG_PTR(3));
    const auto* item = reinterpret_cast<const DLGITEMTEMPLATE*>(p);
    t.controls.push_back(item->id);
    p = reinterpret_cast<const WORD*>(item + 1);
    skipText();  // class
    skipText();  // text
    WORD extra = *p++;
    p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + extra);
  }
  out->push_back(t);
  return TRUE;
}

std::vector<Template> Templates() {
  std::vector<Template> all;
  EnumResourceNamesA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(5), AddTemplate,
                     reinterpret_cast<LONG_PTR>(&all));
  return all;
}

std::vector<std::pair<HWND, std::string>> g_asked;
void RecordHtmlHelp(HWND owner, const std::string& target) {
  g_asked.emplace_back(owner, target);
}

std::string Target(const char* topic) {
  return ModuleFolder() + "zezirovo.chm::/" + topic;
}

TEST(HelpGuide, EveryIdOfEveryDialogHasAPageInTheCompiledGuide) {
  std::set<std::string> inGuide = ChmNames(ModuleFolder() + "zezirovo.chm");
  ASSERT_TRUE(inGuide.count("/index.htm"))
      << "zezirovo.chm beside the test is missing or unreadable";
  std::vector<Template> templates = Templates();
  // Every dialog and page of the library's resources (17 at this writing).
  ASSERT_GE(templates.size(), 17u);
  size_t ids = 0;
  for (const Template& t : templates) {
    const char* topic = HelpTopicOfTemplate(t.id);
    ASSERT_NE(topic, nullptr) << "dialog template " << t.id << " has no page";
    EXPECT_TRUE(inGuide.count(std::string("/") + topic)) << topic << " is not in zezirovo.chm";
    std::vector<DWORD> contexts = {TemplateHelpContext(t.id)};
    for (UINT control : t.controls)
      contexts.push_back(ControlHelpContext(t.id, control));
    for (DWORD context : contexts) {
      EXPECT_EQ(HelpTopicOfContext(context), topic) << "context 0x" << std::hex << context;
      ++ids;
    }
  }
  EXPECT_GT(ids, 150u);
  // The pages the workstation and the command line name.
  for (const char* page : {kHelpContentsTopic, "workstation.htm", "commandline.htm"})
    EXPECT_TRUE(inGuide.count(std::string("/") + page)) << page;
  // Any other number: the guide's contents.
  EXPECT_EQ(HelpTopicOfContext(0), kHelpContentsTopic);
  EXPECT_EQ(HelpTopicOfContext(0x12345), kHelpContentsTopic);
}

// What each Help button (and a page's Help) asks for: the page of its own
// dialog. No zezirovo.HLP lies beside the test, so HTML Help is chosen.
TEST(HelpGuide, EachHelpButtonAsksHtmlHelpForItsDialogsPage) {
  ASSERT_EQ(GetFileAttributesA((ModuleFolder() + "zezirovo.HLP").c_str()), INVALID_FILE_ATTRIBUTES);
  SetHtmlHelpHandler(RecordHtmlHelp);
  g_asked.clear();
  {
    ui::Driver driver;
    HWND shown = nullptr;
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVER), [&](ui::Window& w) {
      shown = w.Handle();
      w.Click(ID_HELP);
      w.Click(IDCANCEL);
    });
    RemoteServerDialog dialog;
    dialog.Run();
    driver.Verify();
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].first, shown);
    EXPECT_EQ(g_asked[0].second, Target("remoteserver.htm"));
  }
  g_asked.clear();
  {
    ui::Driver driver;
    driver.Expect(ui::Match::Template(IDD_REMOTE_SERVERS), [&](ui::Window& w) {
      w.Click(ID_HELP);
      w.Click(IDCANCEL);
    });
    RemoteServersDialog dialog;
    dialog.Run();
    driver.Verify();
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].second, Target("remoteservers.htm"));
  }
  // The other Help buttons and F1 targets, by the contexts they send (each
  // dialog's own tests see them send these).
  struct Case {
    DWORD context;
    const char* topic;
  } cases[] = {
      {ControlHelpContext(IDD_LOG_ON, ID_HELP), "logon.htm"},
      {ControlHelpContext(IDD_NEW_DADORER, ID_HELP), "newdadorer.htm"},
      {ControlHelpContext(IDD_CHECK_IN_FILES, IDC_CHECKIN_COMMENT), "checkin.htm"},
      {ControlHelpContext(IDD_CHECK_OUT_FILES, IDC_CHECKOUT_LOCK), "checkout.htm"},
      {TemplateHelpContext(IDD_USER_PAGE), "user.htm"},
      {TemplateHelpContext(IDD_PRJ_DEFAULTS_PAGE), "defaults.htm"},
      {TemplateHelpContext(IDD_SUBPRJ_COMMAND_PAGE), "commands.htm"},
      {TemplateHelpContext(IDD_SUBPRJ_EXCLUDE_PAGE), "exclude.htm"},
      {TemplateHelpContext(IDD_PRJ_DESCRIPTION_PAGE), "description.htm"},
      {0, "index.htm"},
  };
  g_asked.clear();
  for (const Case& c : cases)
    OpenHelpTopic(nullptr, c.context);
  SetHtmlHelpHandler(nullptr);
  ASSERT_EQ(g_asked.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(g_asked[i].second, Target(cases[i].topic))
        << "context 0x" << std::hex << cases[i].context;
}

BOOL CALLBACK FindHelpParent(HWND w, LPARAM p) {
  char cls[64] = {};
  GetClassNameA(w, cls, sizeof cls);
  if (std::string(cls) == "HH Parent" && IsWindowVisible(w)) {
    *reinterpret_cast<HWND*>(p) = w;
    return FALSE;
  }
  return TRUE;
}

std::vector<std::pair<std::string, DWORD>> g_winHelp;
void RecordWinHelp(HWND, const std::string& file, DWORD context) {
  g_winHelp.emplace_back(file, context);
}

// Where zezirovo.HLP lies beside the library and the system has WinHelp (as
// Wine has), WinHelp opens it at the context as before; without the file,
// HTML Help.
TEST(HelpGuide, WinHelpWhereTheHlpFileAndWinHelpAreThere) {
  ASSERT_TRUE(WinHelpPresent()) << "Wine ships a WinHelp viewer";
  const std::string hlp = ModuleFolder() + "zezirovo.HLP";
  HANDLE f = CreateFileA(hlp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  SetWinHelpHandler(RecordWinHelp);
  SetHtmlHelpHandler(RecordHtmlHelp);
  g_asked.clear();
  g_winHelp.clear();
  const DWORD context = ControlHelpContext(IDD_LOG_ON, ID_HELP);
  OpenHelpTopic(nullptr, context);
  DeleteFileA(hlp.c_str());
  OpenHelpTopic(nullptr, context);
  SetWinHelpHandler(nullptr);
  SetHtmlHelpHandler(nullptr);
  ASSERT_EQ(g_winHelp.size(), 1u);
  EXPECT_EQ(g_winHelp[0].first, hlp);
  EXPECT_EQ(g_winHelp[0].second, context);
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].second, Target("logon.htm"));
}

HWND FindHelpWindow() {
  HWND found = nullptr;
  EnumWindows(FindHelpParent, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The real viewer: HTML Help opens the guide at the Check In page. A picture
// is kept when CORVID_HELP_SHOT names a file.
TEST(HelpGuide, HtmlHelpOpensTheGuide) {
  OpenHelpTopic(nullptr, ControlHelpContext(IDD_CHECK_IN_FILES, IDC_CHECKIN_FILES));
  HWND help = nullptr;
  for (int i = 0; i < 100 && !help; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    help = FindHelpWindow();
    if (!help)
      Sleep(50);
  }
  ASSERT_NE(help, nullptr) << "no HTML Help window came";
  char title[256] = {};
  GetWindowTextA(help, title, sizeof title);
  EXPECT_EQ(std::string(title), "Corvid for Delphi");
  for (int i = 0; i < 20; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(50);
  }
  if (const char* shot = std::getenv("CORVID_HELP_SHOT"))
    EXPECT_TRUE(ui::Window(help).SaveBitmap(shot));
  CloseHelpWindows();
}

}  // namespace
