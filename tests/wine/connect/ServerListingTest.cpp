// ListDadorersOnServer against real corvid-server processes (the Windows
// build, under the same Wine prefix): a server with two projects, one with
// none, wrong addresses, a server stopped in the middle of a listing, and a
// slow server behind a relay of the test's own that holds back every
// answer, so that Cancel, the wait for the worker and a listing right after
// a cancel run for real.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "UiDriver.h"
#include "connect/ConnectionFile.h"
#include "connect/ServerConnections.h"
#include "connect/ServerListing.h"
#include "connect/ConnectionRecordTrust.h"
#include "fileops/ProgressWindow.h"
#include "framework/Framework.h"
#include "res/fileops_res.h"
#include "../common/ServerProcess.h"
#include "../common/WinePath.h"

namespace fs = std::filesystem;

namespace {

// Exercises ListDadorersOnServer end to end and checks its return value together with the globals
// it leaves behind: the list, the two flags and the error text. Two TestServer processes are
// started once for the suite and shared; a test that must act in the middle of a listing connects
// through a SlowRelay, which stretches the wait to seconds. Each ui::Driver is prepared before the
// listing it watches, because the call blocks while windows come and go, and is verified
// afterwards. Actions during the wait come from the driver's handlers, from thread timers whose
// callbacks run on the waiting thread itself, or from a helper thread.
std::string ServerExe() {
  return winetest::WindowsPathOf(CORVID_SERVER_EXE);
}

using winetest::RunToEnd;

// One corvid-server with its own root; projects are made with its admin
// command before it starts, as an administrator of the server does it.
class TestServer {
 public:
  TestServer(const std::string& name, const std::vector<std::string>& projects) {
    root_ = fs::temp_directory_path() /
            ("corvid-list-" + name + "-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    log_ = (root_ / "server.log").string();
    std::string passwordFile = (root_ / "password").string();
    std::ofstream(passwordFile) << "admin-secret\n";
    for (const std::string& project : projects) {
      int code = RunToEnd("\"" + ServerExe() + "\" admin --root \"" + (root_ / "srv").string() +
                              "\" create-project " + project + " --admin admin --password-file \"" +
                              passwordFile + "\" --working-dir C:\\Work\\" + project + "\\",
                          log_);
      if (code != 0)
        throw std::runtime_error("admin create-project " + project + " failed: " + Log());
    }
    pipe_ = "corvid-list-" + name + "-" + std::to_string(GetCurrentProcessId());
    try {
      server_ = std::make_unique<winetest::ServerProcess>(ServerExe(), (root_ / "srv").string(),
                                                          (root_ / "port").string(), log_,
                                                          "--pipe " + pipe_);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string(e.what()) + ": " + Log());
    }
  }
  ~TestServer() {
    server_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Ends the server as a crash or a pulled plug would.
  void Stop() { server_->Stop(); }
  std::uint16_t Port() const { return server_->Port(); }
  ScmServerConnection Tcp(std::uint16_t port = 0) const {
    ScmServerConnection c;
    c.SetServerDescription("Wine server");
    c.SetServerName("127.0.0.1");
    c.SetServerProtocol("ncacn_ip_tcp");
    c.SetServerEndpoint(std::to_string(port ? port : Port()));
    return c;
  }
  ScmServerConnection Pipe() const {
    ScmServerConnection c;
    c.SetServerDescription("Wine pipe");
    c.SetServerName(".");
    c.SetServerProtocol("ncacn_np");
    c.SetServerEndpoint("\\pipe\\" + pipe_);
    return c;
  }
  std::string Log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The fingerprint that "admin show-key" prints for this server.
  std::string ShowKey() const {
    std::string out = (root_ / "show-key.txt").string();
    RunToEnd("\"" + ServerExe() + "\" admin --root \"" + (root_ / "srv").string() + "\" show-key",
             out);
    std::ifstream in(out);
    std::string text(std::istreambuf_iterator<char>(in), {});
    std::size_t at = text.rfind("SHA256:");
    if (at == std::string::npos)
      return {};
    text = text.substr(at);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    return text;
  }

 private:
  fs::path root_;
  std::string log_, pipe_;
  std::unique_ptr<winetest::ServerProcess> server_;
};

// A TCP relay in front of a server that holds back each piece of the
// server's answers for a delay the test sets: a slow server, for real.
class SlowRelay {
 public:
  SlowRelay(std::uint16_t upstream, DWORD delayMs) : upstream_(upstream), delayMs_(delayMs) {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below.
    a.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 8);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started in the body and after listen: mutex_, sockets_ and pumps_ are declared after
    // accepter_ but exist by now, and a client that connects right after construction is queued.
    accepter_ = std::thread([this] { AcceptLoop(); });
  }
  ~SlowRelay() {
    // The order matters. The flag cuts short any hold within one 20 ms step, and closing the
    // listener makes accept fail, which ends AcceptLoop. Once that thread is joined nobody adds
    // sockets or pumps any more, so pumps_ can be walked without the lock; closing the sockets
    // then wakes the pumps blocked in recv.
    stop_ = true;
    closesocket(listener_);
    accepter_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (SOCKET s : sockets_)
        closesocket(s);
    }
    for (auto& t : pumps_)
      t.join();
  }
  std::uint16_t Port() const { return port_; }
  void SetDelay(DWORD ms) { delayMs_ = ms; }
  int Connections() const { return connections_; }

 private:
  void AcceptLoop() {
    for (;;) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET)
        return;
      // Counted before the upstream connect, so a client whose server could not be reached is
      // counted as well.
      ++connections_;
      SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(upstream_);
      if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        closesocket(server);
        closesocket(client);
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      sockets_.push_back(client);
      sockets_.push_back(server);
      // Two pumps per connection, one for each direction; requests pass at once and only what the
      // server sends is held back.
      pumps_.emplace_back([this, client, server] { Pump(client, server, false); });
      pumps_.emplace_back([this, client, server] { Pump(server, client, true); });
    }
  }
  // Copies one direction until the stream ends or fails. The hold applies to each piece recv
  // returns, not to the connection, so two answers at 1500 ms add up to about 3 s.
  void Pump(SOCKET from, SOCKET to, bool slow) {
    char buffer[16384];
    for (;;) {
      int n = recv(from, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      // Sleeps in 20 ms steps, 75 of them for 1500 ms, so that both stop_ and a new value from
      // SetDelay take effect in the middle of a hold.
      if (slow)
        for (DWORD waited = 0; waited < delayMs_ && !stop_; waited += 20)
          Sleep(20);
      if (send(to, buffer, n, 0) != n)
        break;
    }
    // Passes the end of the stream on without closing anything: the opposite pump still uses both
    // sockets, and the destructor closes them.
    shutdown(to, SD_SEND);
    shutdown(from, SD_RECEIVE);
  }

  std::uint16_t upstream_;
  // Atomic because SetDelay writes it on the test's thread while the pumps read it.
  std::atomic<DWORD> delayMs_;
  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread accepter_;
  std::mutex mutex_;
  // Guarded by mutex_, like pumps_. Entries stay until the destructor, even when their connection
  // has long ended.
  std::vector<SOCKET> sockets_;
  std::vector<std::thread> pumps_;
};

// Copies the names under SessionLock so that callers can compare them without holding it. They
// come in the order of the list.
std::vector<std::string> ListedNames() {
  fw::LockGuard guard(SessionLock);
  std::vector<std::string> names;
  for (const auto& sd : ServerDadorerList)
    names.push_back(sd->ServerDadorerName());
  return names;
}

// A port on which nothing listens: bound, then given up.
std::uint16_t DeadPort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still 0, so the system picks one. As listen is never called, a
  // connection to it is refused even before the close.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  return ntohs(a.sin_port);
}

// A FILETIME counts units of 100 ns, so 15,000,000 of them are 1.5 seconds.
double Seconds(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return static_cast<double>(v.QuadPart) / 1e7;
}

// The processor time this thread has used so far, in seconds.
double ThreadCpuSeconds() {
  FILETIME created, ended, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
  return Seconds(kernel) + Seconds(user);
}

struct Found {
  bool any = false;
};
// Recognises the window by the template id stored as a window property, not by its caption. The
// result goes back through the LPARAM, and returning TRUE lets the enumeration run on.
BOOL CALLBACK FindProgressWindow(HWND w, LPARAM p) {
  if (GetPropA(w, fw::kTemplateIdProp) ==
      reinterpret_cast<HANDLE>(static_cast<INT_PTR>(IDD_PROGRESS_WINDOW)))
    reinterpret_cast<Found*>(p)->any = true;
  return TRUE;
}

// A timer callback gets no pointer from its caller, so the counter is reached through this global.
// It must point to a live int for as long as the timer runs.
int* s_ticks = nullptr;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) {
  ++*s_ticks;
}

// The tests share both servers, so none may stop them or change their projects; the test that
// kills a server makes its own.
class ListingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Needed in this process too, since SlowRelay and DeadPort open sockets directly.
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    s_two = new TestServer("two", {"Alpha", "Beta"});
    s_none = new TestServer("none", {});
  }
  static void TearDownTestSuite() {
    delete s_two;
    delete s_none;
    WSACleanup();
  }
  void SetUp() override {
    fw::SetLibraryInstance(GetModuleHandleA(nullptr));
    fw::SetResourceInstance(nullptr);
  }
  // The progress window, which may come and go between two looks of the driver.
  static void AllowProgress(ui::Driver& driver, const std::string& description) {
    // The description is captured by copy because the handler runs later, during the listing, when
    // the caller's string may be gone.
    driver.Allow(ui::Match::Template(IDD_PROGRESS_WINDOW), [description](ui::Window& w) {
      EXPECT_EQ(w.Caption(), dlgtest::kAppTitle);
      EXPECT_EQ(w.Text(IDC_PROGRESS_TEXT), "Connecting to [" + description + "]...");
    });
  }
  // Looks only at windows of the calling thread, so it has to be called on the thread that ran the
  // listing.
  static bool ProgressWindowOpen() {
    Found found;
    EnumThreadWindows(GetCurrentThreadId(), FindProgressWindow, reinterpret_cast<LPARAM>(&found));
    return found.any;
  }
  static TestServer* s_two;
  static TestServer* s_none;
};
TestServer* ListingTest::s_two = nullptr;
TestServer* ListingTest::s_none = nullptr;

TEST_F(ListingTest, TwoProjectsOverTcpAndOverANamedPipe) {
  for (const ScmServerConnection& connection : {s_two->Tcp(), s_two->Pipe()}) {
    SCOPED_TRACE(connection.ServerProtocol());
    ui::Driver driver;
    AllowProgress(driver, connection.ServerDescription());
    ASSERT_TRUE(ListDadorersOnServer(connection)) << s_two->Log();
    driver.Verify();
    std::vector<std::string> names = ListedNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>({"Alpha", "Beta"}));
    // Taken after ListedNames has released the lock, and given back at the end of the loop body,
    // before the next listing starts.
    fw::LockGuard guard(SessionLock);
    for (const auto& sd : ServerDadorerList)
      EXPECT_TRUE(sd->ServerConnectionInfo() == connection);
    EXPECT_FALSE(ListingFailed);
    EXPECT_TRUE(ListingDone);
    EXPECT_TRUE(ListingErrorText.empty());
  }
  EXPECT_FALSE(ProgressWindowOpen());
}

TEST_F(ListingTest, AServerWithoutProjectsGivesAnEmptyList) {
  ListDadorersOnServer(s_two->Tcp());  // something to clear
  ASSERT_FALSE(ListedNames().empty());
  ui::Driver driver;
  AllowProgress(driver, "Wine server");
  EXPECT_TRUE(ListDadorersOnServer(s_none->Tcp())) << s_none->Log();
  driver.Verify();
  EXPECT_TRUE(ListedNames().empty());
}

TEST_F(ListingTest, UnreachableServersShowTheServerErrorAndLeaveTheListEmpty) {
  // Each of the four is a working connection with one part spoiled, so the error can only come
  // from that part.
  ScmServerConnection deadPort = s_two->Tcp(DeadPort());
  ScmServerConnection noPipe = s_two->Pipe();
  noPipe.SetServerEndpoint("\\pipe\\no-such-corvid-pipe");
  ScmServerConnection netBios = s_two->Tcp();
  netBios.SetServerProtocol("ncacn_nb_nb");
  ScmServerConnection badPort = s_two->Tcp();
  badPort.SetServerEndpoint("not-a-port");
  struct Case {
    const char* what;
    ScmServerConnection connection;
  } cases[] = {
      {"nothing listens on the port", deadPort},
      {"no such pipe", noPipe},
      {"a protocol this build does not speak", netBios},
      {"an endpoint that is no port", badPort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListDadorersOnServer(s_two->Tcp());  // something to clear
    ui::Driver driver;
    AllowProgress(driver, c.connection.ServerDescription());
    std::string shown;
    // Expected rather than allowed: the box has to appear. The handler must answer it, or the
    // modal box would keep the listing from returning.
    driver.Expect(ui::Match::Box("Server Error. "), [&](ui::Window& box) {
      shown = box.MessageText();
      EXPECT_EQ(box.MessageIcon(), ui::BoxIcon::Exclamation);
      EXPECT_EQ(box.Caption(), dlgtest::kAppTitle);
      box.Answer(IDOK);
    });
    EXPECT_FALSE(ListDadorersOnServer(c.connection));
    driver.Verify();
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(shown.rfind("Server Error. ", 0), 0u) << shown;
    EXPECT_GT(shown.size(), std::string("Server Error. ").size()) << "the library's own text";
    EXPECT_TRUE(ListedNames().empty());
    EXPECT_TRUE(ListingFailed);
  }
}

TEST_F(ListingTest, TheWaitSleepsAndKeepsTheThreadsWindowsServed) {
  SlowRelay relay(s_two->Port(), 1500);  // two answers: hello and the list
  int ticks = 0;
  s_ticks = &ticks;
  // Without a window the timer's messages go to this thread's queue, and CountTick runs only when
  // somebody dispatches them. The ticks therefore show that the listing pumps messages while it
  // waits.
  UINT_PTR timer = SetTimer(nullptr, 0, 50, CountTick);
  ui::Driver driver;
  AllowProgress(driver, "Wine server");
  const double cpuBefore = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  bool listed = ListDadorersOnServer(s_two->Tcp(relay.Port()));
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ThreadCpuSeconds() - cpuBefore;
  KillTimer(nullptr, timer);
  driver.Verify();
  ASSERT_TRUE(listed) << s_two->Log();
  EXPECT_EQ(ListedNames().size(), 2u);
  // Two holds of 1.5 s make 3.0 s; the 0.1 s allows for the coarse steps of Sleep.
  EXPECT_GE(wall, 2.9);
  std::printf(
      "listing through the slow relay: %.2f s wall, %.3f s of the UI thread's CPU (%.1f%%)\n", wall,
      cpu, 100.0 * cpu / wall);
  EXPECT_LT(cpu, 0.1 * wall) << "the wait must sleep, not spin";
  // A 50 ms timer of the thread kept firing: its windows were served.
  EXPECT_GE(ticks, static_cast<int>(wall * 1000 / 50 / 3));
}

TEST_F(ListingTest, CancelShowsNothingAndTheNextListingRunsRightAfter) {
  SlowRelay relay(s_two->Port(), 2000);
  ui::Driver driver;
  std::chrono::steady_clock::time_point cancelled;
  driver.ExpectOpen(ui::Match::Template(IDD_PROGRESS_WINDOW), [&](ui::Window& w) {
    dlgtest::Shot(w, "listing-progress");
    // Taken after the screenshot, whose time counts towards the 3.5 s limit checked below.
    cancelled = std::chrono::steady_clock::now();
    w.Click(IDCANCEL);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ListDadorersOnServer(s_two->Tcp(relay.Port())));
  const auto returned = std::chrono::steady_clock::now();
  driver.Verify();  // and no message box came
  EXPECT_TRUE(ListingFailed);
  EXPECT_TRUE(ListedNames().empty());
  EXPECT_TRUE(ListingErrorText.empty());
  EXPECT_FALSE(ProgressWindowOpen());
  // It returned once the library call had ended (the relay still held the
  // answers when Cancel was pressed: two answers, each held for 2 s).
  EXPECT_LT(cancelled - start, std::chrono::milliseconds(3500));
  // Two holds of 2 s, less 0.1 s of tolerance. An earlier return would mean that the listing left
  // its library call running.
  EXPECT_GE(returned - start, std::chrono::milliseconds(3900));

  // At once a second listing, through the same slow relay: nothing of the
  // first one disturbs it.
  ui::Driver again;
  AllowProgress(again, "Wine server");
  EXPECT_TRUE(ListDadorersOnServer(s_two->Tcp(relay.Port())));
  again.Verify();
  EXPECT_EQ(ListedNames().size(), 2u);
  EXPECT_FALSE(ListingFailed);

  // And a cancel as soon as the window shows, then a fast listing.
  relay.SetDelay(1500);
  ui::Driver third;
  third.ExpectOpen(ui::Match::Template(IDD_PROGRESS_WINDOW),
                   [](ui::Window& w) { w.Click(IDCANCEL); });
  EXPECT_FALSE(ListDadorersOnServer(s_two->Tcp(relay.Port())));
  third.Verify();
  ui::Driver fourth;
  AllowProgress(fourth, "Wine server");
  // Goes to the server without projects, so a late answer of the cancelled listing would show up
  // as Alpha and Beta in the list.
  EXPECT_TRUE(ListDadorersOnServer(s_none->Tcp()));
  fourth.Verify();
  EXPECT_TRUE(ListedNames().empty());
  EXPECT_FALSE(ListingFailed);
}

// The test sets these to the opposite of what it expects, so a callback that never ran cannot pass
// for a refusal.
bool s_nestedResult = true;
double s_nestedSeconds = -1;
ScmServerConnection s_other;
void CALLBACK NestedListing(HWND, UINT, UINT_PTR id, DWORD) {
  // A timer repeats until killed; left alive, it could start further listings while the outer one
  // waits.
  KillTimer(nullptr, id);
  auto start = std::chrono::steady_clock::now();
  s_nestedResult = ListDadorersOnServer(s_other);
  s_nestedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
TEST_F(ListingTest, AListingStartedDuringTheWaitIsRefusedAndChangesNothing) {
  SlowRelay relay(s_two->Port(), 1000);
  // The empty server: had the nested listing gone through, the two names checked at the end would
  // be gone.
  s_other = s_none->Tcp();
  s_nestedResult = true;
  s_nestedSeconds = -1;
  UINT_PTR timer = SetTimer(nullptr, 0, 300, NestedListing);
  ui::Driver driver;
  AllowProgress(driver, "Wine server");
  EXPECT_TRUE(ListDadorersOnServer(s_two->Tcp(relay.Port())));
  KillTimer(nullptr, timer);
  driver.Verify();
  EXPECT_FALSE(s_nestedResult);
  EXPECT_GE(s_nestedSeconds, 0.0) << "the timer ran during the wait";
  // The outer listing takes about 2 s, so a nested call that waited for it instead of being
  // refused would exceed this.
  EXPECT_LT(s_nestedSeconds, 0.5);
  EXPECT_EQ(ListedNames().size(), 2u);
}

void CALLBACK PostQuit(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  // The 5 is only a recognisable exit code, looked for again in the message's wParam.
  PostQuitMessage(5);
}

TEST_F(ListingTest, AQuitMessageEndsTheWaitAndTheNextListingWaitsForTheWorker) {
  SlowRelay relay(s_two->Port(), 1000);
  UINT_PTR timer = SetTimer(nullptr, 0, 300, PostQuit);
  ui::Driver driver;
  AllowProgress(driver, "Wine server");
  // The wait ends at the quit message; the library call is still waited for.
  EXPECT_TRUE(ListDadorersOnServer(s_two->Tcp(relay.Port())));
  KillTimer(nullptr, timer);
  EXPECT_EQ(ListedNames().size(), 2u);
  MSG msg;
  // The quit message must be back in the queue with its exit code. Removing it here also keeps it
  // from ending the wait of the next listing.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "left for the host";
  EXPECT_EQ(msg.wParam, 5u);
  // The worker may not have ended yet: the next listing waits for it and
  // then has the list, the flags and the text to itself.
  EXPECT_TRUE(ListDadorersOnServer(s_none->Tcp()));
  driver.Verify();
  EXPECT_TRUE(ListedNames().empty());
  EXPECT_TRUE(ListingDone);
  EXPECT_FALSE(ListingFailed);
}

TEST_F(ListingTest, AServerStoppedInTheMiddleOfAListing) {
  TestServer victim("victim", {"Gamma"});
  SlowRelay relay(victim.Port(), 1500);
  // Uses victim by reference, so it is joined before victim goes out of scope. At 700 ms the relay
  // is still holding the first answer for its 1500 ms, so the client is connected but has no list
  // yet. Only EXPECT checks stand before the join: an ASSERT would leave the test with the thread
  // unjoined, which ends the process.
  std::thread stopper([&] {
    Sleep(700);
    victim.Stop();
  });
  ui::Driver driver;
  AllowProgress(driver, "Wine server");
  std::string shown;
  driver.Expect(ui::Match::Box("Server Error. "), [&](ui::Window& box) {
    shown = box.MessageText();
    EXPECT_EQ(box.MessageIcon(), ui::BoxIcon::Exclamation);
    box.Answer(IDOK);
  });
  EXPECT_FALSE(ListDadorersOnServer(victim.Tcp(relay.Port())));
  stopper.join();
  driver.Verify();
  EXPECT_TRUE(ListedNames().empty());
  // Shows that the client did get through to the relay, so the error is not that of a refused
  // connection.
  EXPECT_GE(relay.Connections(), 1);
  std::printf("a server stopped mid-listing: %s\n", shown.c_str());
}

}  // namespace

TEST_F(ListingTest, TheServersKeyIsPinnedInItsConnectionRecordAndAnotherKeyRefused) {
  const std::string file = ServerConnectionFilePath();
  InstallServerTrust();
  {
    fw::LockGuard guard(SessionLock);
    LoadServerConnections();
    ServerConnectionList["Wine server"] = std::make_unique<ScmServerConnection>(s_two->Tcp());
  }
  const std::string key = s_two->ShowKey();
  ASSERT_EQ(key.rfind("SHA256:", 0), 0u) << key;
  {
    ui::Driver driver;
    AllowProgress(driver, "Wine server");
    ASSERT_TRUE(ListDadorersOnServer(s_two->Tcp())) << s_two->Log();
    driver.Verify();
  }
  ScmServerConnection kept;
  ASSERT_TRUE(FindServerConnection("Wine server", kept));
  EXPECT_EQ(kept.ServerKeyFingerprint(), key);
  ServerConnectionMap saved;
  std::ifstream in(file, std::ios::binary);
  DecodeServerConnections(std::string(std::istreambuf_iterator<char>(in), {}), saved);
  ASSERT_EQ(saved.count("Wine server"), 1u);
  EXPECT_EQ(saved["Wine server"]->ServerKeyFingerprint(), key);

  // A record that trusts another key: the server is refused with both
  // fingerprints and the way to accept the new key.
  ScmServerConnection pinnedElsewhere = kept;
  const std::string other = "SHA256:" + std::string(43, 'A');
  pinnedElsewhere.SetServerKeyFingerprint(other);
  {
    ui::Driver driver;
    AllowProgress(driver, "Wine server");
    std::string shown;
    driver.Expect(ui::Match::Box("Server Error. "), [&](ui::Window& box) {
      shown = box.MessageText();
      box.Answer(IDOK);
    });
    EXPECT_FALSE(ListDadorersOnServer(pinnedElsewhere));
    driver.Verify();
    EXPECT_NE(shown.find("signing key has changed"), std::string::npos) << shown;
    EXPECT_NE(shown.find(key), std::string::npos) << shown;
    EXPECT_NE(shown.find(other), std::string::npos) << shown;
    EXPECT_NE(shown.find("Forget the signing key"), std::string::npos) << shown;
  }
  ScmSetServerTrust(nullptr);
  fw::LockGuard guard(SessionLock);
  ServerConnectionList.clear();
  DeleteFileA(file.c_str());
}
