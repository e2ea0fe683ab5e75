// The real program on a real X server with a window manager and a
// compositor, driven as an operator would: the start menu opens the draw,
// one space starts the roll and one stops it, the winners are in the stores,
// the draw windows and the winners list stand above the start window, the
// program minimised with the draw open comes back with it, and SIGTERM ends
// the program with exit code 0. A damaged store's fatal message stands above
// the always-on-top draw windows and says what is wrong. The mute button
// under the congratulation line takes clicks; while the draw is open space
// acts on it whichever program has the focus and reaches no other, the
// panel's buttons act after a foreign window took the focus and gave it
// back, and space held by another client first still acts while the draw
// has the focus.
//
// Every case runs under each window manager: openbox with xcompmgr, and
// xfwm4 with its own compositor (with a D-Bus session bus of its own, on
// which it reaches its settings). Needs Xvfb, xdotool, xprop, xwininfo, xwd
// and the window manager's programs; without them, or when no X server can
// be started, the case is skipped.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1366;
constexpr int kHeight = 768;
// Generous: the machine may be busy, and a sanitizer build is slow.
constexpr auto kDeadline = 60s;

// The start menu's separators before each of its nine command items.
const std::vector<int> kMenuSeparators = {0, 0, 0, 1, 1, 1, 2, 2, 3};

bool onPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// The environment of this process with the given entries replaced.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& over) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    if (!over.count(key)) env.push_back(entry);
  }
  for (auto& [k, v] : over) env.push_back(k + "=" + v);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts a program with stdin from /dev/null and stdout and stderr to log;
// extra maps a descriptor of ours to a descriptor number of the child.
pid_t spawn(std::vector<std::string> args, const std::string& log,
            const std::map<std::string, std::string>& env = {},
            std::optional<std::pair<int, int>> extra = std::nullopt) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (extra) posix_spawn_file_actions_adddup2(&fa, extra->first, extra->second);
  std::vector<std::string> envStrings = environmentWith(env);
  std::vector<char*> argv = pointers(args), envp = pointers(envStrings);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Runs a tool to its end and gives what it printed on stdout.
std::string output(std::vector<std::string> args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> envStrings = environmentWith({});
  std::vector<char*> argv = pointers(args), envp = pointers(envStrings);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return out;
}

void run(std::vector<std::string> args) { output(std::move(args)); }

// Waits for a child to end; its wait status, or nothing at the deadline.
std::optional<int> waitEnd(pid_t pid, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 || Clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!waitEnd(pid, 10s)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = kDeadline) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// One answer of a query on a store file, read as another program would.
std::string queryStore(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

struct Client {
  std::string id;
  std::string role;
};

// The window manager's stacking order, bottom first, with each window's role.
// xfwm4 names the stacking order only once it has restacked a window; until
// then its client list (of one window at the start) stands for it.
std::vector<Client> stacking() {
  std::vector<Client> out;
  std::string list = output({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
  if (list.find('#') == std::string::npos) list = output({"xprop", "-root", "_NET_CLIENT_LIST"});
  size_t hash = list.find('#');
  if (hash == std::string::npos) return out;
  std::stringstream ids(list.substr(hash + 1));
  std::string id;
  while (ids >> id) {
    if (!id.empty() && id.back() == ',') id.pop_back();
    std::string role = output({"xprop", "-id", id, "WM_WINDOW_ROLE"});
    size_t q = role.find('"');
    role = q == std::string::npos ? "" : role.substr(q + 1, role.rfind('"') - q - 1);
    out.push_back({id, role});
  }
  return out;
}

int indexOf(const std::vector<Client>& stack, const std::string& role) {
  for (size_t i = 0; i < stack.size(); ++i)
    if (stack[i].role == role) return static_cast<int>(i);
  return -1;
}

std::string describe(const std::vector<Client>& stack) {
  std::string s;
  for (auto& c : stack) s += (s.empty() ? "" : " < ") + (c.role.empty() ? c.id : c.role);
  return s.empty() ? "(no window)" : s;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

Geometry geometryOf(const std::string& id) {
  Geometry g;
  std::stringstream in(output({"xwininfo", "-id", id}));
  std::string line;
  auto value = [&](const std::string& key, int* v) {
    size_t p = line.find(key);
    if (p != std::string::npos) *v = std::atoi(line.c_str() + p + key.size());
  };
  while (std::getline(in, line)) {
    value("Absolute upper-left X:", &g.x);
    value("Absolute upper-left Y:", &g.y);
    value("Width:", &g.width);
    value("Height:", &g.height);
  }
  return g;
}

// The screen's pixels in a rectangle, three bytes each, read from xwd's
// dump of the root window (a 24- or 32-bit ZPixmap); empty when unreadable.
std::string screenPixels(int x, int y, int width, int height) {
  const std::string dump = output({"xwd", "-root", "-silent"});
  auto field = [&](int k) -> uint32_t {
    if (dump.size() < 100) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(dump.data()) + 4 * k;
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  };
  const uint32_t header = field(0), bitsPerPixel = field(11), bytesPerLine = field(12),
                 colours = field(19);
  const size_t start = header + 12 * size_t{colours};
  const size_t step = bitsPerPixel / 8;
  if (step < 3 || dump.size() < start + size_t{bytesPerLine} * (y + height)) return "";
  std::string out;
  for (int row = y; row < y + height; ++row)
    for (int col = x; col < x + width; ++col)
      out.append(dump, start + size_t{bytesPerLine} * row + step * col, 3);
  return out;
}

// The window that has the keyboard focus as the window manager says.
std::string activeWindow() {
  const std::string out = output({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
  const size_t hash = out.find('#');
  if (hash == std::string::npos) return "";
  std::stringstream in(out.substr(hash + 1));
  std::string id;
  in >> id;
  if (!id.empty() && id.back() == ',') id.pop_back();
  return id;
}

// True when the active window is one xdotool finds by the search option
// (--class, --classname, --name) and pattern.
bool focusedWindowOf(const std::string& option, const std::string& pattern) {
  const std::string active = activeWindow();
  if (active.empty()) return false;
  std::stringstream ids(output({"xdotool", "search", option, pattern}));
  std::string id;
  while (ids >> id)
    if (std::stoul(id) == std::stoul(active, nullptr, 16)) return true;
  return false;
}

// The window's ICCCM state as xprop names it (Normal, Iconic), or "" when it
// has none (withdrawn).
std::string windowState(const std::string& id) {
  const std::string out = output({"xprop", "-id", id, "WM_STATE"});
  const std::string key = "window state: ";
  const size_t p = out.find(key);
  if (p == std::string::npos) return "";
  const size_t end = out.find_first_of("\r\n", p);
  return out.substr(p + key.size(), end == std::string::npos ? end : end - p - key.size());
}

// The shown pop-up menu: a window of the program that bypasses the window
// manager.
std::string popupMenu() {
  std::stringstream ids(
      output({"xdotool", "search", "--maxdepth", "1", "--onlyvisible", "--class", "prizedraw"}));
  std::string id;
  while (ids >> id)
    if (output({"xwininfo", "-id", id}).find("Override Redirect State: yes") != std::string::npos)
      return id;
  return "";
}

void click(int x, int y) {
  run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
  run({"xdotool", "click", "1"});
}

// Chooses the start menu's command item `index` (0-based; separators not
// counted) with the mouse. The menu holds nine items and three separators.
bool chooseStartMenuItem(int index, const std::vector<int>& separatorsBefore) {
  click(30, kHeight - 15);  // the start button
  std::string menu;
  if (!waitUntil([&] { return !(menu = popupMenu()).empty(); })) return false;
  const Geometry g = geometryOf(menu);
  // Items share the height left after the frame (3 px each side) and the
  // three 7-pixel separators.
  const double item = (g.height - 6 - 3 * 7) / 9.0;
  const int y = g.y + 3 + static_cast<int>(item * (index + 0.5)) + 7 * separatorsBefore[index];
  // A click that comes before the menu takes the pointer is lost: the item
  // is clicked again while the menu still shows.
  for (int attempt = 0; attempt < 3; ++attempt) {
    click(g.x + 60, y);
    if (waitUntil([&] { return popupMenu().empty(); }, 5s)) return true;
  }
  return false;
}

// A window manager and what starts it, with its compositor.
struct WindowManager {
  std::string name;
  bool sessionBus = false;                         // needs a D-Bus session bus
  std::vector<std::vector<std::string>> commands;  // started in this order
};

std::vector<WindowManager> windowManagers() {
  return {
      {"openbox", false, {{"xcompmgr"}, {"openbox"}}},
      {"xfwm4", true, {{"xfwm4", "--compositor=on", "--sm-client-disable"}}},
  };
}

void PrintTo(const WindowManager& wm, std::ostream* os) { *os << wm.name; }

std::string windowManagerName(const ::testing::TestParamInfo<WindowManager>& info) {
  return info.param.name;
}

// The fixture of every desktop case: an X server with the window manager of
// the case's parameter, and the program when a case starts it.
class Desktop : public ::testing::TestWithParam<WindowManager> {
 protected:
  void SetUp() override {
    std::vector<std::string> tools = {"Xvfb", "xdotool", "xprop", "xwininfo", "xwd"};
    for (auto& command : GetParam().commands) tools.push_back(command.front());
    if (GetParam().sessionBus) tools.push_back("dbus-daemon");
    for (const std::string& tool : tools)
      if (!onPath(tool))
        GTEST_SKIP() << tool << " is not installed: no end-to-end check under " << GetParam().name;
    dir_ = fs::temp_directory_path() / ("pd-desktop-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);

    // The X server names its display on a pipe once it accepts clients.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const int childFd = 9;
    xvfb_ =
        spawn({"Xvfb", "-displayfd", std::to_string(childFd), "-screen", "0",
               std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", "-nolisten", "tcp"},
              log("xvfb.log"), {}, std::make_pair(fds[1], childFd));
    close(fds[1]);
    std::string display;
    const auto end = Clock::now() + kDeadline;
    while (xvfb_ > 0 && display.find('\n') == std::string::npos && Clock::now() < end) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 200) > 0) {
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        display.append(buf, static_cast<size_t>(n));
      }
    }
    close(fds[0]);
    if (display.find('\n') == std::string::npos) {
      stop(xvfb_);
      GTEST_SKIP() << "no X server could be started (see " << log("xvfb.log") << ")";
    }
    display = ":" + display.substr(0, display.find('\n'));
    setenv("DISPLAY", display.c_str(), 1);

    // The window manager keeps its settings in a home of its own, and no
    // accessibility bus is started for it.
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    std::map<std::string, std::string> wmEnv = {{"HOME", home.string()},
                                                {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                {"XDG_CACHE_HOME", (home / ".cache").string()},
                                                {"NO_AT_BRIDGE", "1"}};
    if (GetParam().sessionBus) {
      const fs::path socket = dir_ / "bus";
      const std::string address = "unix:path=" + socket.string();
      pid_t bus =
          spawn({"dbus-daemon", "--session", "--nofork", "--address=" + address}, log("dbus.log"));
      ASSERT_GT(bus, 0) << "dbus-daemon did not start";
      helpers_.push_back(bus);
      ASSERT_TRUE(waitUntil([&] { return fs::exists(socket); })) << "no session bus";
      wmEnv["DBUS_SESSION_BUS_ADDRESS"] = address;
    }
    for (auto& command : GetParam().commands) {
      pid_t pid = spawn(command, log(command.front() + ".log"), wmEnv);
      ASSERT_GT(pid, 0) << command.front() << " did not start";
      helpers_.push_back(pid);
    }
    ASSERT_TRUE(waitUntil([] {
      return output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
             std::string::npos;
    })) << GetParam().name
        << " did not start";
  }

  void TearDown() override {
    stop(program_);
    // The window manager first, then its compositor and its bus.
    for (auto it = helpers_.rbegin(); it != helpers_.rend(); ++it) stop(*it);
    helpers_.clear();
    stop(xvfb_);
    if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
  }

  std::string log(const std::string& name) const { return (dir_ / name).string(); }

  std::string programLog() const {
    std::ifstream in(log("prizedraw.log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The sample event in a folder of its own, with the program beside it.
  fs::path prepareSampleEvent() {
    const fs::path event = dir_ / "event";
    const fs::path bin = PD_BINARY_DIR;
    EXPECT_EQ(std::system(((bin / "tools/prepare_event").string() + " --sample " + event.string() +
                           " > " + log("prepare.log") + " 2>&1")
                              .c_str()),
              0);
    fs::copy_file(bin / "app/prizedraw", event / "prizedraw");
    return event;
  }

  // Starts the program in the event folder; returns once its start window shows.
  void startProgram(const fs::path& event) {
    program_ = spawn({(event / "prizedraw").string()}, log("prizedraw.log"),
                     {{"QT_QPA_PLATFORM", "xcb"}, {"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(waitUntil([] { return indexOf(stacking(), "StartWindow") >= 0; }))
        << "the start window did not show\n"
        << programLog();
  }

  // A hash of the panel's own picture: changes while names roll.
  size_t panelPicture(const std::string& id) const {
    return std::hash<std::string>()(output({"xwd", "-silent", "-id", id}));
  }

  // Opens the draw from the start menu; the draw panel's window.
  std::string openDraw() {
    EXPECT_TRUE(chooseStartMenuItem(0, kMenuSeparators));
    std::vector<Client> stack;
    EXPECT_TRUE(waitUntil([&] {
      stack = stacking();
      return indexOf(stack, "DrawPanelWindow") >= 0 && indexOf(stack, "DrawBackdropWindow") >= 0;
    })) << "the draw windows did not show: "
        << describe(stack);
    const int panel = indexOf(stack, "DrawPanelWindow");
    return panel < 0 ? "" : stack[static_cast<size_t>(panel)].id;
  }

  // True once the names in the panel change again and again.
  bool rolling(const std::string& panel) const {
    std::set<size_t> pictures;
    return waitUntil([&] {
      pictures.insert(panelPicture(panel));
      return pictures.size() >= 4;
    });
  }

  // The stores hold `count` winners of the sample's first award in all.
  bool winnersStored(const fs::path& event, int count) const {
    const std::string n = std::to_string(count);
    return waitUntil([&] {
      return queryStore((event / "data/人员名单.edb").string(),
                        "select count(*) from records where 中奖项目 = '纪念奖'") == n &&
             queryStore((event / "data/奖项设置.edb").string(),
                        "select cast(已抽取人数 as integer) from records where 奖项名称 = "
                        "'纪念奖'") == n;
    });
  }

  fs::path dir_;
  pid_t xvfb_ = -1, program_ = -1;
  std::vector<pid_t> helpers_;  // the window manager, its compositor and bus
};

INSTANTIATE_TEST_SUITE_P(WindowManagers, Desktop, ::testing::ValuesIn(windowManagers()),
                         windowManagerName);

TEST_P(Desktop, OneDrawFromTheStartMenuUnderAWindowManager) {
  const fs::path event = prepareSampleEvent();
  const std::string persons = (event / "data/人员名单.edb").string();
  const std::string awards = (event / "data/奖项设置.edb").string();
  ASSERT_NO_FATAL_FAILURE(startProgram(event));

  // 开始抽奖, the first item.
  ASSERT_TRUE(chooseStartMenuItem(0, kMenuSeparators));
  std::vector<Client> stack;
  ASSERT_TRUE(waitUntil([&] {
    stack = stacking();
    return indexOf(stack, "DrawPanelWindow") >= 0 && indexOf(stack, "DrawBackdropWindow") >= 0;
  })) << "the draw windows did not show: "
      << describe(stack);
  EXPECT_LT(indexOf(stack, "StartWindow"), indexOf(stack, "DrawBackdropWindow")) << describe(stack);
  EXPECT_LT(indexOf(stack, "DrawBackdropWindow"), indexOf(stack, "DrawPanelWindow"))
      << describe(stack);
  const std::string panel = stack[static_cast<size_t>(indexOf(stack, "DrawPanelWindow"))].id;

  // One press starts the roll: the names change, again and again.
  run({"xdotool", "key", "space"});
  std::set<size_t> pictures;
  EXPECT_TRUE(waitUntil([&] {
    pictures.insert(panelPicture(panel));
    return pictures.size() >= 4;
  })) << "the first space press did not start the roll";

  // One press stops it: the last award (the sample draws the smallest award
  // first) gets its 20 winners, all at once.
  run({"xdotool", "key", "space"});
  // The two stores are separate files: a reader may see one written a
  // moment before the other.
  const std::string winners = "select count(*) from records where 中奖项目 = '纪念奖'";
  const std::string drawn =
      "select cast(已抽取人数 as integer) from records where 奖项名称 = '纪念奖'";
  EXPECT_TRUE(waitUntil([&] {
    return queryStore(persons, winners) == "20" && queryStore(awards, drawn) == "20";
  })) << "winners stored: "
      << queryStore(persons, winners) << ", drawn count: " << queryStore(awards, drawn);
  EXPECT_EQ(queryStore(persons, "select count(*) from records where 中奖项目 <> ''"), "20");
  ASSERT_TRUE(waitUntil([&] {
    stack = stacking();
    return indexOf(stack, "BannerWindow") >= 0;
  })) << "the congratulation line did not show: "
      << describe(stack);
  EXPECT_LT(indexOf(stack, "StartWindow"), indexOf(stack, "DrawBackdropWindow")) << describe(stack);
  EXPECT_LT(indexOf(stack, "DrawBackdropWindow"), indexOf(stack, "DrawPanelWindow"))
      << describe(stack);
  EXPECT_LT(indexOf(stack, "StartWindow"), indexOf(stack, "BannerWindow")) << describe(stack);

  // The strip's minimise button, then a restore as a task bar does it:
  // twice, the start window comes back and the draw panel with it.
  const std::string start = stack[static_cast<size_t>(indexOf(stack, "StartWindow"))].id;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("minimise and restore " + std::to_string(round));
    click(kWidth - 7, kHeight - 15);
    EXPECT_TRUE(waitUntil([&] { return windowState(start) == "Iconic"; }))
        << "the start window was not minimised: " << windowState(start);
    EXPECT_TRUE(waitUntil([&] { return windowState(panel) != "Normal"; }))
        << "the draw panel stayed on screen";
    run({"xdotool", "windowactivate", start});
    auto restored = [&] {
      return windowState(start) == "Normal" && windowState(panel) == "Normal" &&
             output({"xwininfo", "-id", panel}).find("IsViewable") != std::string::npos;
    };
    EXPECT_TRUE(waitUntil(restored))
        << "start window " << windowState(start) << ", draw panel " << windowState(panel);
    // And it stays so once the window manager has dealt with the draw
    // windows shown again.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(restored()) << "start window " << windowState(start) << ", draw panel "
                            << windowState(panel);
  }

  // 查看中奖名单, the second item: the draw closes for the list, which
  // stands above the start window, even after the start window was clicked.
  ASSERT_TRUE(chooseStartMenuItem(1, {0, 0, 0, 1, 1, 1, 2, 2, 3}));
  ASSERT_TRUE(waitUntil([&] {
    stack = stacking();
    return indexOf(stack, "WinnersListWindow") >= 0 && indexOf(stack, "DrawPanelWindow") < 0;
  })) << "the winners list did not show: "
      << describe(stack);
  EXPECT_LT(indexOf(stack, "StartWindow"), indexOf(stack, "WinnersListWindow")) << describe(stack);

  // The system asks the program to end: it ends by the exit item's route.
  ASSERT_EQ(kill(program_, SIGTERM), 0);
  std::optional<int> status = waitEnd(program_, kDeadline);
  ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program";
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << programLog();
  for (const std::string& store : {persons, awards})
    EXPECT_EQ(queryStore(store, "pragma integrity_check"), "ok") << store;
  EXPECT_EQ(queryStore(persons, winners), "20");
}

// A second start on the event in use, with the first minimised and its draw
// open: refused with a message that stands above every window; the stores
// are untouched; once the message is closed the second copy ends with code 1
// and the running copy comes back with its draw windows, still drawing.
TEST_P(Desktop, ASecondStartIsRefusedAndBringsTheRunningCopyBack) {
  const fs::path event = prepareSampleEvent();
  const std::string persons = (event / "data/人员名单.edb").string();
  const std::string awards = (event / "data/奖项设置.edb").string();
  ASSERT_NO_FATAL_FAILURE(startProgram(event));
  ASSERT_TRUE(chooseStartMenuItem(0, kMenuSeparators));
  std::vector<Client> stack;
  ASSERT_TRUE(waitUntil([&] {
    stack = stacking();
    return indexOf(stack, "DrawPanelWindow") >= 0 && indexOf(stack, "StartWindow") >= 0;
  })) << describe(stack);
  const std::string start = stack[static_cast<size_t>(indexOf(stack, "StartWindow"))].id;
  const std::string panel = stack[static_cast<size_t>(indexOf(stack, "DrawPanelWindow"))].id;
  click(kWidth - 7, kHeight - 15);  // the strip's minimise button
  ASSERT_TRUE(waitUntil([&] { return windowState(start) == "Iconic"; }));
  const std::string stores = "select group_concat(中奖项目, '|') from records";
  const std::string counts = "select group_concat(已抽取人数, '|') from records";
  const std::string wonBefore = queryStore(persons, stores);
  const std::string drawnBefore = queryStore(awards, counts);

  pid_t second = spawn({(event / "prizedraw").string()}, log("second.log"),
                       {{"QT_QPA_PLATFORM", "xcb"}, {"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_GT(second, 0);
  // The message: a window without a role of ours, on top of everything.
  const bool shown = waitUntil([&] {
    stack = stacking();
    return !stack.empty() && stack.back().role.empty();
  });
  if (!shown) stop(second);
  ASSERT_TRUE(shown) << "no message on top: " << describe(stack);
  EXPECT_EQ(windowState(start), "Iconic");  // not before the message is answered
  const std::string box = stack.back().id;
  run({"xdotool", "windowactivate", "--sync", box});
  run({"xdotool", "key", "--window", box, "Return"});
  std::optional<int> status = waitEnd(second, kDeadline);
  if (!status) stop(second);
  ASSERT_TRUE(status.has_value()) << "the second copy did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);

  EXPECT_TRUE(waitUntil([&] {
    return windowState(start) == "Normal" && windowState(panel) == "Normal" &&
           output({"xwininfo", "-id", panel}).find("IsViewable") != std::string::npos;
  })) << "start window "
      << windowState(start) << ", draw panel " << windowState(panel);
  EXPECT_EQ(queryStore(persons, stores), wonBefore);
  EXPECT_EQ(queryStore(awards, counts), drawnBefore);

  // The running copy draws on: the keyboard is its own again.
  run({"xdotool", "key", "space"});
  std::set<size_t> pictures;
  EXPECT_TRUE(waitUntil([&] {
    pictures.insert(panelPicture(panel));
    return pictures.size() >= 4;
  })) << "space did not start the roll";
  run({"xdotool", "key", "space"});
  const std::string winners = "select count(*) from records where 中奖项目 = '纪念奖'";
  EXPECT_TRUE(waitUntil([&] { return queryStore(persons, winners) == "20"; }))
      << queryStore(persons, winners) << "\n"
      << programLog();
}

// The award store is damaged (an SQLite header, then garbage): the program
// starts, and the draw, the first to use the store, ends it with the fatal
// message. The message stands above every window, the draw windows that
// stay on top included, says why, and closing it ends the program.
TEST_P(Desktop, TheFatalMessageOfADamagedStoreStandsAboveTheDrawWindows) {
  const fs::path event = prepareSampleEvent();
  {
    std::ofstream damaged(event / "data/奖项设置.edb", std::ios::binary | std::ios::trunc);
    damaged << std::string("SQLite format 3\0", 16) << std::string(4080, '\x5A');
  }
  ASSERT_NO_FATAL_FAILURE(startProgram(event));
  ASSERT_TRUE(chooseStartMenuItem(0, kMenuSeparators));
  std::vector<Client> stack;
  ASSERT_TRUE(waitUntil([&] {
    stack = stacking();
    return indexOf(stack, "FatalErrorBox") >= 0;
  })) << "no fatal message: "
      << describe(stack) << "\n"
      << programLog();
  EXPECT_GE(indexOf(stack, "DrawBackdropWindow"), 0) << describe(stack);
  // The window manager may take a moment to restack; the message must end
  // up above everything.
  EXPECT_TRUE(waitUntil([&] {
    stack = stacking();
    return indexOf(stack, "FatalErrorBox") == static_cast<int>(stack.size()) - 1;
  })) << "the message is not the top window: "
      << describe(stack);
  const std::string said = programLog();
  EXPECT_NE(said.find("存储 jxsz 没有打开"), std::string::npos) << said;
  EXPECT_NE(said.find("文件已损坏"), std::string::npos) << said;
  EXPECT_NE(said.find("file is not a database"), std::string::npos) << said;

  // Closing the message ends the program.
  const std::string box = stack[static_cast<size_t>(indexOf(stack, "FatalErrorBox"))].id;
  run({"xdotool", "windowactivate", "--sync", box});
  run({"xdotool", "key", "--window", box, "Return"});
  std::optional<int> status = waitEnd(program_, kDeadline);
  ASSERT_TRUE(status.has_value()) << "closing the message did not end the program";
  program_ = -1;
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 255);
}

// --- The operator's input under a window manager ---------------------------------------

// A shown window of the program whose title matches the pattern (xdotool's
// regular expression); "" when none shows.
std::string shownWindow(const std::string& title) {
  std::stringstream ids(output({"xdotool", "search", "--onlyvisible", "--name", title}));
  std::string id;
  while (ids >> id)
    if (output({"xprop", "-id", id, "WM_CLASS"}).find("prizedraw") != std::string::npos) return id;
  return "";
}

std::string waitForWindow(const std::string& title) {
  std::string id;
  waitUntil([&] { return !(id = shownWindow(title)).empty(); });
  return id;
}

// A click at x, y inside the window (its client area).
void clickIn(const std::string& id, int x, int y) {
  run({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
  run({"xdotool", "click", "1"});
}

// Closes a message box with a click on its OK button, at its bottom right.
bool clickBoxOk(const std::string& box) {
  const Geometry g = geometryOf(box);
  clickIn(box, g.width - 32, g.height - 20);
  return waitUntil([&] {
    return output({"xwininfo", "-id", box}).find("IsViewable") == std::string::npos;
  });
}

// Types a path into the file dialog that shows and confirms it. Keys typed
// before the dialog's name field has the focus are lost on a busy machine:
// the name is typed again (over what the field holds) until the dialog goes.
void typeIntoFileDialog(const std::string& dialog, const std::string& path) {
  auto shown = [&] {
    return output({"xwininfo", "-id", dialog}).find("IsViewable") != std::string::npos;
  };
  waitUntil([&] {
    if (!shown()) return true;
    run({"xdotool", "windowactivate", "--sync", dialog});
    run({"xdotool", "key", "ctrl+a"});
    run({"xdotool", "type", "--delay", "5", path});
    run({"xdotool", "key", "Return"});
    return waitUntil([&] { return !shown(); }, 3s);
  });
}

// After the winners list opens, a space press presses none of the buttons
// the operator clicked before: not the list's export button, not the
// strip's start button.
TEST_P(Desktop, SpaceWithTheWinnersListPressesNoButton) {
  const fs::path event = prepareSampleEvent();
  ASSERT_NO_FATAL_FAILURE(startProgram(event));
  ASSERT_TRUE(chooseStartMenuItem(1, kMenuSeparators));  // 查看中奖名单
  std::vector<Client> stack;
  ASSERT_TRUE(waitUntil([&] {
    stack = stacking();
    return indexOf(stack, "WinnersListWindow") >= 0;
  })) << describe(stack);
  const std::string list = stack[static_cast<size_t>(indexOf(stack, "WinnersListWindow"))].id;

  // The export button, then its save dialog cancelled.
  clickIn(list, 20, 10);
  const std::string save = waitForWindow("另存为");
  ASSERT_FALSE(save.empty()) << "the export button opened no save dialog";
  run({"xdotool", "windowactivate", "--sync", save});
  run({"xdotool", "key", "Escape"});
  ASSERT_TRUE(waitUntil([] { return shownWindow("另存为").empty(); }));

  // Space, then the start button: the program handles them in order, so
  // once the menu shows, the space has been handled, and it opened nothing.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    run({"xdotool", "key", "space"});
    click(30, kHeight - 15);
    EXPECT_TRUE(waitUntil([] { return !popupMenu().empty(); }))
        << "the start button opened no menu: the space press was taken by a button";
    EXPECT_TRUE(shownWindow("另存为").empty()) << "space pressed the export button";
    run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(waitUntil([] { return popupMenu().empty(); }));
  }
  stack = stacking();
  EXPECT_GE(indexOf(stack, "WinnersListWindow"), 0) << describe(stack);
  EXPECT_EQ(windowState(stack[static_cast<size_t>(indexOf(stack, "StartWindow"))].id), "Normal");
}

// A double click on the start button opens the menu above the button and
// never chooses an item: the program goes on and the next choice works.
TEST_P(Desktop, DoubleClickOnTheStartButtonNeverQuits) {
  const fs::path event = prepareSampleEvent();
  ASSERT_NO_FATAL_FAILURE(startProgram(event));
  click(30, kHeight - 15);
  std::string menu;
  ASSERT_TRUE(waitUntil([&] { return !(menu = popupMenu()).empty(); }));
  const Geometry g = geometryOf(menu);
  EXPECT_LE(g.y + g.height, kHeight - 30) << "the menu reaches over the strip";
  run({"xdotool", "key", "Escape"});
  ASSERT_TRUE(waitUntil([] { return popupMenu().empty(); }));

  // The double click; an Escape then closes the menu if it is still open.
  run({"xdotool", "mousemove", "30", std::to_string(kHeight - 15)});
  run({"xdotool", "click", "--repeat", "2", "--delay", "60", "1"});
  run({"xdotool", "key", "Escape"});
  ASSERT_TRUE(waitUntil([] { return popupMenu().empty(); }));
  // The program goes on: the next choice opens the draw.
  ASSERT_TRUE(chooseStartMenuItem(0, kMenuSeparators)) << programLog();
  std::vector<Client> stack;
  EXPECT_TRUE(waitUntil([&] {
    stack = stacking();
    return indexOf(stack, "DrawPanelWindow") >= 0;
  })) << "the program did not go on: "
      << describe(stack) << "\n"
      << programLog();
}

// The first click after a message box closes acts: after the export's and
// after the import's success box, the first click on 清空数据 asks its
// question.
TEST_P(Desktop, FirstClickAfterAMessageBoxActs) {
  const fs::path event = prepareSampleEvent();
  ASSERT_NO_FATAL_FAILURE(startProgram(event));
  ASSERT_TRUE(chooseStartMenuItem(3, kMenuSeparators));  // 参加抽奖人员管理...
  const std::string people = waitForWindow("参加抽奖名单管理");
  ASSERT_FALSE(people.empty()) << programLog();
  // ASCII: xdotool types it on any keyboard map.
  const std::string workbook = (dir_ / "people.xlsx").string();

  auto clearAsks = [&](const char* after) {
    clickIn(people, 55, 52);  // 清空数据
    const std::string question = waitForWindow("^信息");
    EXPECT_FALSE(question.empty())
        << "the first click on 清空数据 after " << after << " did nothing";
    if (question.empty()) return;
    run({"xdotool", "windowactivate", "--sync", question});
    run({"xdotool", "key", "Escape"});  // 取消: nothing is cleared
    EXPECT_TRUE(waitUntil([] { return shownWindow("^信息").empty(); }));
  };

  // Export: its success box, closed with a click.
  clickIn(people, 55, 154);  // 导出数据
  const std::string save = waitForWindow("另存为");
  ASSERT_FALSE(save.empty());
  typeIntoFileDialog(save, workbook);
  std::string box = waitForWindow("^信息");
  ASSERT_FALSE(box.empty()) << "no success box after the export";
  ASSERT_TRUE(clickBoxOk(box));
  clearAsks("the export's box");

  // Import of what was exported: the preview, then its success box.
  clickIn(people, 55, 120);  // 导入数据
  const std::string open = waitForWindow("打开");
  ASSERT_FALSE(open.empty());
  typeIntoFileDialog(open, workbook);
  const std::string preview = waitForWindow("数据导入");
  ASSERT_FALSE(preview.empty());
  const std::string persons = (event / "data/人员名单.edb").string();
  const std::string before = queryStore(persons, "select count(*) from records");
  box.clear();
  // 确定导入 acts once the rows are read (before, a click on it does nothing,
  // and the import disables it while it runs): clicked until the box shows.
  waitUntil([&] {
    if (!(box = shownWindow("^信息")).empty()) return true;
    clickIn(preview, 514, 327);
    return false;
  });
  ASSERT_FALSE(box.empty()) << "no success box after the import";
  ASSERT_TRUE(clickBoxOk(box));
  EXPECT_EQ(queryStore(persons, "select count(*) from records"),
            std::to_string(2 * std::stoi(before)));
  clearAsks("the import's box");
}

// The window manager's close (Alt+F4) of the draw panel while names roll
// is refused: the roll goes on, both draw windows stay, and its stop
// commits every winner. Stopped, the same close closes both draw windows.
TEST_P(Desktop, WindowManagerCloseOfThePanelMidRoll) {
  const fs::path event = prepareSampleEvent();
  const std::string persons = (event / "data/人员名单.edb").string();
  ASSERT_NO_FATAL_FAILURE(startProgram(event));
  const std::string panel = openDraw();
  ASSERT_FALSE(panel.empty());

  run({"xdotool", "key", "space"});
  ASSERT_TRUE(rolling(panel)) << "the roll did not start";

  run({"xdotool", "windowactivate", "--sync", panel});
  run({"xdotool", "key", "alt+F4"});
  // Still rolling after the close: the names go on changing.
  EXPECT_TRUE(rolling(panel)) << "the roll stopped at the close";
  std::vector<Client> stack = stacking();
  EXPECT_GE(indexOf(stack, "DrawPanelWindow"), 0) << describe(stack);
  EXPECT_GE(indexOf(stack, "DrawBackdropWindow"), 0) << describe(stack);

  run({"xdotool", "key", "space"});
  EXPECT_TRUE(winnersStored(event, 20));

  // Stopped: the close closes both draw windows, and the start window stays.
  run({"xdotool", "windowactivate", "--sync", panel});
  run({"xdotool", "key", "alt+F4"});
  EXPECT_TRUE(waitUntil([&] {
    stack = stacking();
    return indexOf(stack, "DrawPanelWindow") < 0 && indexOf(stack, "DrawBackdropWindow") < 0;
  })) << describe(stack);
  EXPECT_GE(indexOf(stack, "StartWindow"), 0) << describe(stack);
  EXPECT_EQ(queryStore(persons, "select count(*) from records where 中奖项目 <> ''"), "20");
}

}  // namespace

namespace {

// The congratulation line lies over the volume panel's mute button: a click
// there mutes, as it does with the draw closed.
TEST_P(Desktop, TheMuteButtonUnderTheBannerTakesClicks) {
  const fs::path event = prepareSampleEvent();
  ASSERT_NO_FATAL_FAILURE(startProgram(event));
  const std::string panel = openDraw();
  ASSERT_FALSE(panel.empty());
  run({"xdotool", "key", "space"});
  ASSERT_TRUE(rolling(panel));
  run({"xdotool", "key", "space"});
  ASSERT_TRUE(winnersStored(event, 20));
  std::vector<Client> stack;
  ASSERT_TRUE(waitUntil([&] {
    stack = stacking();
    return indexOf(stack, "BannerWindow") >= 0;
  })) << describe(stack);
  const Geometry banner = geometryOf(stack[static_cast<size_t>(indexOf(stack, "BannerWindow"))].id);

  // The strip's speaker picture (30 pixels square, 128 pixels left of the
  // screen's right edge, one below the strip's top) opens the volume panel
  // above it, whose mute button (27 pixels square) is its bottom 27 of 150
  // pixels but 5: 22 of its rows lie under the line.
  const int speakerX = kWidth - 128, stripTop = kHeight - 30;
  const int muteTop = stripTop - 150 + 118;
  ASSERT_LT(banner.y, muteTop + 8);
  ASSERT_GT(banner.y + banner.height, muteTop + 8);
  auto speaker = [&] { return screenPixels(speakerX + 4, stripTop + 4, 22, 22); };
  const std::string loud = speaker();
  ASSERT_FALSE(loud.empty());
  // The panel's top, clear of the line, shows once the speaker is clicked.
  auto panelTop = [&] { return screenPixels(speakerX + 4, stripTop - 146, 22, 22); };
  const std::string closed = panelTop();
  // A click the start window gets while the window manager still deals with
  // the banner shown may be lost, or the panel closed again when the focus
  // moves on: clicked again while it does not show.
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    click(speakerX + 15, stripTop + 15);
    opened = waitUntil([&] { return panelTop() != closed; }, 5s);
  }
  ASSERT_TRUE(opened) << "the volume panel did not open";
  // The mute button, where the line covers it. Without a sound device the
  // clock's next tick shows the system's state (not muted) again, so the
  // muted picture may show for less than a second: the button is clicked
  // again (it shows muted again) until the picture is seen.
  bool muted = false;
  for (int attempt = 0; attempt < 5 && !muted; ++attempt) {
    click(speakerX + 14, muteTop + 8);
    muted = waitUntil([&] { return speaker() != loud; }, 3s);
  }
  EXPECT_TRUE(muted) << "the mute button under the banner took no click";
}

// Another program takes the keyboard focus while the draw is open: the space
// key still starts and stops the roll and never reaches that program, and
// once a window that took the focus is gone the panel stands above its
// backdrop and its buttons act. With the draw closed space is the focused
// program's again.
TEST_P(Desktop, TheDrawKeepsItsKeyAndItsButtonsAcrossForeignWindows) {
  for (const char* tool : {"xmessage", "xev"})
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
  const fs::path event = prepareSampleEvent();
  ASSERT_NO_FATAL_FAILURE(startProgram(event));
  const std::string panel = openDraw();
  ASSERT_FALSE(panel.empty());

  // xev names every key it gets on its output.
  const std::string keys = log("xev.log");
  pid_t witness = spawn({"xev", "-event", "keyboard"}, keys);
  ASSERT_GT(witness, 0);
  ASSERT_TRUE(waitUntil([&] { return focusedWindowOf("--name", "Event Tester"); }))
      << "xev did not take the focus";
  run({"xdotool", "key", "space"});
  EXPECT_TRUE(rolling(panel)) << "space with another program focused did not start the roll";
  run({"xdotool", "key", "space"});
  EXPECT_TRUE(winnersStored(event, 20)) << "space with another program focused did not stop it";
  auto spaceSeen = [&] {
    std::ifstream in(keys);
    return std::string(std::istreambuf_iterator<char>(in), {}).find("(keysym 0x20, space)") !=
           std::string::npos;
  };
  EXPECT_FALSE(spaceSeen()) << "the space key reached xev";
  stop(witness);

  pid_t message = spawn({"xmessage", "hi"}, log("xmessage.log"));
  ASSERT_GT(message, 0);
  ASSERT_TRUE(waitUntil([&] { return focusedWindowOf("--classname", "xmessage"); }))
      << "xmessage did not take the focus";
  stop(message);
  std::vector<Client> stack;
  EXPECT_TRUE(waitUntil([&] {
    stack = stacking();
    return indexOf(stack, "DrawBackdropWindow") >= 0 &&
           indexOf(stack, "DrawBackdropWindow") < indexOf(stack, "DrawPanelWindow");
  })) << describe(stack);

  // 开始 and 停止 along the panel's bottom edge (80 by 32 pixels, 20 from
  // the edge, 100 apart, the fifth 20 from the right edge).
  const Geometry g = geometryOf(panel);
  auto button = [&](int k) {
    click(g.x + g.width - 100 - 100 * (5 - k) + 40, g.y + g.height - 52 + 16);
  };
  button(1);
  EXPECT_TRUE(rolling(panel)) << "a click on 开始 did not start the roll";
  button(2);
  EXPECT_TRUE(winnersStored(event, 40)) << "a click on 停止 did not stop it";
  // The close button, 24 pixels square in the top right corner.
  click(g.x + g.width - 12, g.y + 12);
  EXPECT_TRUE(waitUntil([&] {
    stack = stacking();
    return indexOf(stack, "DrawPanelWindow") < 0 && indexOf(stack, "DrawBackdropWindow") < 0;
  })) << "the close button did not close the draw: "
      << describe(stack);

  witness = spawn({"xev", "-event", "keyboard"}, keys);
  ASSERT_GT(witness, 0);
  ASSERT_TRUE(waitUntil([&] { return focusedWindowOf("--name", "Event Tester"); }))
      << "xev did not take the focus";
  run({"xdotool", "key", "space"});
  EXPECT_TRUE(waitUntil(spaceSeen)) << "with the draw closed space did not reach xev";
  stop(witness);
}

// Another program holds space while CapsLock is on: the draw cannot hold
// the key for the whole display, says so once on stderr, and space still
// starts and stops the roll while the panel has the focus.
TEST_P(Desktop, SpaceHeldElsewhereActsWhileTheDrawHasTheFocus) {
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(other), 0);
  const xcb_setup_t* setup = xcb_get_setup(other);
  const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
  const int codes = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      other, xcb_get_keyboard_mapping(other, setup->min_keycode, static_cast<uint8_t>(codes)),
      nullptr);
  ASSERT_NE(map, nullptr);
  xcb_keycode_t space = 0;
  for (int k = 0; k < codes && !space; ++k)
    if (xcb_get_keyboard_mapping_keysyms(map)[k * map->keysyms_per_keycode] == 0x20)
      space = static_cast<xcb_keycode_t>(setup->min_keycode + k);
  std::free(map);
  ASSERT_NE(space, 0);
  xcb_generic_error_t* error =
      xcb_request_check(other, xcb_grab_key_checked(other, 0, root, XCB_MOD_MASK_LOCK, space,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  ASSERT_EQ(error, nullptr);

  const fs::path event = prepareSampleEvent();
  ASSERT_NO_FATAL_FAILURE(startProgram(event));
  const std::string panel = openDraw();
  ASSERT_FALSE(panel.empty());
  // The keyboard focus itself (which a window manager may set a moment
  // after it names the active window) on a window of the program.
  auto programFocused = [] {
    std::stringstream ids(output({"xdotool", "search", "--class", "prizedraw"}));
    const std::string focus = output({"xdotool", "getwindowfocus", "-f"});
    std::string id;
    while (ids >> id)
      if (focus == id + "\n") return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(programFocused))
      << "no window of the program has the focus: " << output({"xdotool", "getwindowfocus", "-f"});
  run({"xdotool", "key", "space"});
  EXPECT_TRUE(rolling(panel)) << "space did not start the roll; focus on "
                              << output({"xdotool", "getwindowfocus", "-f"}) << "\n"
                              << programLog();
  run({"xdotool", "key", "space"});
  EXPECT_TRUE(winnersStored(event, 20)) << "space did not stop it";
  const std::string said = programLog();
  const std::string line = "another program holds hot key";
  EXPECT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << said;
  xcb_disconnect(other);
}

}  // namespace
