#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "orvel/plugins/window_state.h"
#include "orvel/testing/recording_shell.h"

namespace {

namespace fs = std::filesystem;
using orvel::WindowEvent;
using orvel::WindowEventKind;
using orvel::WindowGeometry;
using orvel::testing::RecordingApp;
using orvel::testing::RecordingWindow;
namespace ws = orvel::window_state;

constexpr const char* kBundle = "org.example.tovlen.test";

// One run of the program: a fresh fake shell with the plug-in initialised,
// as the shell does before any window exists.
struct ProgramRun {
  std::shared_ptr<RecordingApp> app = RecordingApp::create();
  orvel::Plugin* plugin = nullptr;
  orvel::Status initialized;

  explicit ProgramRun(ws::Options options = {}, std::string_view bundle = kBundle) {
    auto owned = ws::build_window_state_plugin(std::move(options));
    plugin = owned.get();
    app->add_plugin(std::move(owned));
    orvel::ShellContext context;
    context.bundle_identifier = bundle;
    initialized = plugin->initialize(app, context);
  }

  // A window as the shell creates it: built, then offered to the plug-in
  // before it is shown.
  std::shared_ptr<RecordingWindow> create_window(const std::string& label) {
    auto window = app->add_window(label, /*visible=*/false);
    plugin->on_window_created(window);
    return window;
  }

  // The desktop reports that the window moved or changed size, as the shell
  // does after each change.
  void changed(const orvel::Window& window) {
    plugin->on_window_event(WindowEvent{window, WindowEventKind::Moved, std::nullopt});
    plugin->on_window_event(WindowEvent{window, WindowEventKind::Resized, std::nullopt});
  }

  void close(const orvel::Window& window) {
    plugin->on_window_event(
        WindowEvent{window, WindowEventKind::CloseRequested, orvel::CloseRequest{}});
  }
};

// Puts the fake window where a user might have left it.
void arrange(RecordingWindow& window, WindowGeometry geometry) {
  ASSERT_TRUE(window.apply_geometry(geometry, ws::kAll).ok());
  if (geometry.visible) {
    ASSERT_TRUE(window.show().ok());
  }
  ASSERT_TRUE(window.set_fullscreen(geometry.fullscreen).ok());
}

class WindowStatePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvel-window-state-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The configuration home does not exist yet: the plug-in must make it.
    config_home_ = root_ / "home" / ".config";
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
    state_file_ = config_home_ / kBundle / "window-state.json";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string read_state_file() const {
    std::ifstream file(state_file_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  void write_state_file(const std::string& text) const {
    fs::create_directories(state_file_.parent_path());
    std::ofstream(state_file_) << text;
  }
  // The saved parts of `label`, as the file holds them.
  rapidjson::Document saved(const std::string& label) const {
    rapidjson::Document document;
    document.Parse(read_state_file().c_str());
    EXPECT_TRUE(document.IsObject()) << read_state_file();
    rapidjson::Document entry;
    if (document.IsObject() && document.HasMember(label.c_str())) {
      entry.CopyFrom(document[label.c_str()], entry.GetAllocator());
    }
    return entry;
  }
  std::vector<std::string> files_in_state_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(state_file_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path root_, config_home_, state_file_;
};

const WindowGeometry kLeftThere{120, 80, 1000, 700, false, true, true, false};

void expect_geometry(RecordingWindow& window, const WindowGeometry& expected) {
  auto actual = window.geometry();
  ASSERT_TRUE(actual.ok());
  EXPECT_EQ(actual.value().x, expected.x);
  EXPECT_EQ(actual.value().y, expected.y);
  EXPECT_EQ(actual.value().width, expected.width);
  EXPECT_EQ(actual.value().height, expected.height);
  EXPECT_EQ(actual.value().maximized, expected.maximized);
  EXPECT_EQ(actual.value().decorated, expected.decorated);
}

TEST_F(WindowStatePlugin, GeometrySavedAtCloseIsRestoredAtTheNextCreation) {
  {
    ProgramRun first;
    ASSERT_TRUE(first.initialized.ok()) << first.initialized.error().message;
    auto window = first.create_window("wexo");
    EXPECT_TRUE(first.app->log()->only({"apply_geometry"}).size() == 0)
        << "nothing saved yet, nothing to restore";
    arrange(*window, {120, 80, 1000, 700, false, true, false, false});
    first.close(window);
  }
  auto wexo = saved("wexo");
  ASSERT_TRUE(wexo.IsObject()) << read_state_file();
  EXPECT_EQ(wexo["x"].GetInt(), 120);
  EXPECT_EQ(wexo["height"].GetInt(), 700);
  EXPECT_FALSE(wexo["decorated"].GetBool());
  EXPECT_TRUE(wexo["visible"].GetBool());
  EXPECT_FALSE(wexo["fullscreen"].GetBool());
  EXPECT_FALSE(wexo["maximized"].GetBool());
  EXPECT_EQ(files_in_state_folder(), std::vector<std::string>{"window-state.json"})
      << "the temporary file is renamed, never left behind";

  ProgramRun second;
  auto window = second.create_window("wexo");
  EXPECT_EQ(second.app->log()->only({"apply_geometry"}),
            std::vector<std::string>{"apply_geometry wexo"});
  // The frame is the builder's: a saved frameless state does not take it off.
  expect_geometry(*window, {120, 80, 1000, 700, false, true, true, false});
  auto other = second.create_window("other");
  EXPECT_EQ(second.app->log()->only({"apply_geometry"}).size(), 1u)
      << "a window never saved is left as built";
}

TEST_F(WindowStatePlugin, SavesAndRestoresOnlyTheFlaggedParts) {
  {
    ProgramRun first(ws::Options{ws::kSize | ws::kMaximized, {}, {}});
    auto window = first.create_window("wexo");
    arrange(*window, kLeftThere);
    first.close(window);
  }
  auto wexo = saved("wexo");
  EXPECT_TRUE(wexo.HasMember("width") && wexo.HasMember("height") && wexo.HasMember("maximized"));
  EXPECT_FALSE(wexo.HasMember("x") || wexo.HasMember("visible") || wexo.HasMember("decorated") ||
               wexo.HasMember("fullscreen"));

  // A later run with all flags restores what is there and nothing else.
  ProgramRun second;
  auto window = second.create_window("wexo");
  expect_geometry(*window, {0, 0, 1000, 700, false, true, true, false});

  // save_all_window_states takes its own flags.
  arrange(*window, {5, 6, 300, 200, false, true, true, false});
  ASSERT_TRUE(ws::save_all_window_states(second.app, ws::kPosition).ok());
  wexo = saved("wexo");
  EXPECT_EQ(wexo["x"].GetInt(), 5);
  EXPECT_EQ(wexo["width"].GetInt(), 1000) << "size was not asked for, so the old one stays";
}

TEST_F(WindowStatePlugin, SaveAllWritesEveryWindowButTheDenied) {
  ProgramRun run(ws::Options{ws::kAll, {"secret"}, {}});
  auto main_window = run.create_window("wexo");
  auto second = run.create_window("second");
  auto secret = run.create_window("secret");
  arrange(*main_window, kLeftThere);
  arrange(*second, {1, 2, 300, 400, false, true, true, false});
  ASSERT_TRUE(ws::save_all_window_states(run.app, ws::kAll).ok());
  EXPECT_EQ(saved("wexo")["width"].GetInt(), 1000);
  EXPECT_EQ(saved("second")["width"].GetInt(), 300);
  EXPECT_FALSE(saved("secret").IsObject());
  run.close(secret);
  EXPECT_FALSE(saved("secret").IsObject());
  EXPECT_TRUE(run.app->log()->only({"geometry"}) ==
              (std::vector<std::string>{"geometry wexo", "geometry second"}))
      << "a denied window is not even asked";
}

TEST_F(WindowStatePlugin, DeniedAndSkippedLabelsAreNotRestored) {
  write_state_file(R"({"denied": {"width": 500, "height": 400}, "skipped": {"width": 500, "height": 400},
                       "wexo": {"width": 500, "height": 400}})");
  ProgramRun run(ws::Options{ws::kAll, {"denied"}, {"skipped"}});
  run.create_window("denied");
  run.create_window("skipped");
  auto wexo = run.create_window("wexo");
  EXPECT_EQ(run.app->log()->only({"apply_geometry"}),
            std::vector<std::string>{"apply_geometry wexo"});

  // A skipped label is still saved.
  auto skipped = run.app->find_window("skipped").value();
  ASSERT_TRUE(skipped->apply_geometry({0, 0, 640, 480, false, true, true, false}, ws::kAll).ok());
  ASSERT_TRUE(skipped->show().ok());
  run.close(skipped);
  EXPECT_EQ(saved("skipped")["width"].GetInt(), 640);
}

TEST_F(WindowStatePlugin, CorruptOrMissingStateFileIsIgnoredAndReplaced) {
  const char* contents[] = {
      "",
      "{not json",
      "[1, 2, 3]",
      R"({"wexo": 5})",
      R"({"wexo": {"x": "far", "width": 1.5, "height": 400, "maximized": "yes"}})",
      R"({"wexo": {"width": 0, "height": 0}})",
      "\x89PNG\r\n\x1a\n",
  };
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    write_state_file(content);
    ProgramRun run;
    ASSERT_TRUE(run.initialized.ok());
    auto window = run.create_window("wexo");
    EXPECT_TRUE(run.app->log()->only({"apply_geometry"}).empty()) << "nothing whole to restore";
    arrange(*window, kLeftThere);
    run.close(window);
    EXPECT_EQ(saved("wexo")["width"].GetInt(), 1000) << "a sound file replaces the broken one";
  }
  fs::remove(state_file_);
  ProgramRun run;
  EXPECT_TRUE(run.initialized.ok());
}

// The address space this process has mapped, in bytes, if the system says.
std::optional<rlim_t> mapped_address_space() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    unsigned long long kibibytes = 0;
    if (std::sscanf(line.c_str(), "VmSize: %llu kB", &kibibytes) == 1) return kibibytes << 10;
  }
  return std::nullopt;
}

// Start-up must neither wait for a writer, nor read without end, nor run out
// of stack on what it reads: in a child, with an alarm and a memory ceiling,
// so that the fault shows as a failed test rather than a hung, swollen or
// crashed one. The ceiling is what start-up may map beyond what the process
// holds already: a sanitizer's runtime maps far more of its own than
// start-up needs.
void initialize_within_bounds(rlim_t mapped_before) {
  alarm(30);
  rlimit memory{};
  getrlimit(RLIMIT_AS, &memory);
  memory.rlim_cur = std::min(memory.rlim_max, mapped_before + (rlim_t{512} << 20));
  setrlimit(RLIMIT_AS, &memory);
  ProgramRun run;
  if (!run.initialized.ok()) _exit(2);
  auto window = run.create_window("wexo");
  _exit(run.app->log()->only({"apply_geometry"}).empty() ? 0 : 3);
}

TEST_F(WindowStatePlugin, StateFileThatIsNoPlainFileOrTooDeepIsIgnored) {
  if (!mapped_address_space()) {
    GTEST_SKIP() << "no memory ceiling can be set: /proc/self/status gives no VmSize";
  }
  fs::create_directories(state_file_.parent_path());
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const std::string big = R"({"wexo": {"width": 500, "height": 400}, "pad": ")" +
                          std::string(4u << 20, 'x') + "\"}";
  // Within the size bound, but deeper than any stack would hold one frame
  // per bracket.
  const std::string deep = R"({"wexo":)" + std::string(1'000'000, '[');
  const std::string deep_and_whole =
      R"({"wexo":)" + std::string(500'000, '[') + std::string(500'000, ']') + "}";
  const Case cases[] = {
      {"a FIFO", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
      {"a folder", [](const fs::path& path) { fs::create_directory(path); }},
      {"a file of megabytes", [&big](const fs::path& path) { std::ofstream(path) << big; }},
      {"a million nested brackets", [&deep](const fs::path& path) { std::ofstream(path) << deep; }},
      {"as deep, and closed",
       [&deep_and_whole](const fs::path& path) { std::ofstream(path) << deep_and_whole; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state_file_);
    c.make(state_file_);
    EXPECT_EXIT(initialize_within_bounds(mapped_address_space().value()),
                ::testing::ExitedWithCode(0), "");
  }
  // A file in place of the odd one comes with the next save.
  fs::remove_all(state_file_);
  ASSERT_EQ(mkfifo(state_file_.c_str(), 0600), 0);
  ProgramRun run;
  auto window = run.create_window("wexo");
  arrange(*window, kLeftThere);
  run.close(window);
  EXPECT_TRUE(fs::is_regular_file(state_file_));
  EXPECT_EQ(saved("wexo")["width"].GetInt(), 1000);
}

TEST_F(WindowStatePlugin, OneGoodEntryIsRestoredBesideABrokenOne) {
  write_state_file(R"({"other": [], "wexo": {"x": 3, "y": 4, "width": "wide", "height": 9}})");
  ProgramRun run;
  auto window = run.create_window("wexo");
  auto geometry = window->geometry().value();
  EXPECT_EQ(geometry.x, 3);
  EXPECT_EQ(geometry.y, 4);
  EXPECT_EQ(geometry.width, 0) << "half a size is no size";
}

TEST_F(WindowStatePlugin, MaximizedOrFullScreenWindowKeepsTheSizeToReturnTo) {
  ProgramRun run;
  auto window = run.create_window("wexo");
  arrange(*window, kLeftThere);
  run.close(window);
  arrange(*window, {0, 0, 1920, 1080, true, true, true, false});
  run.close(window);
  auto wexo = saved("wexo");
  EXPECT_TRUE(wexo["maximized"].GetBool());
  EXPECT_EQ(wexo["x"].GetInt(), 120);
  EXPECT_EQ(wexo["width"].GetInt(), 1000);

  arrange(*window, {0, 0, 1920, 1080, false, true, true, true});
  run.close(window);
  EXPECT_TRUE(saved("wexo")["fullscreen"].GetBool());
  EXPECT_EQ(saved("wexo")["height"].GetInt(), 700);
}

const orvel::MonitorArea kScreen{0, 0, 1920, 1080, true};

// What a user does in one run before Quit; what is saved must be the last
// normal rectangle, which the next run restores (maximized on top of it
// where the window was maximized).
TEST_F(WindowStatePlugin, TheLastNormalRectangleIsSavedWhateverTheWindowIsAtQuit) {
  struct Case {
    const char* name;
    std::function<void(RecordingWindow&)> leave;  // after the last move
    bool maximized;
  };
  const WindowGeometry kMaximized{0, 0, 1920, 1061, true, true, true, false};
  const Case cases[] = {
      {"maximized", [&](RecordingWindow& w) { arrange(w, kMaximized); }, true},
      {"full screen",
       [](RecordingWindow& w) { arrange(w, {0, 0, 1920, 1080, false, true, true, true}); }, false},
      {"hidden",
       [](RecordingWindow& w) {
         ASSERT_TRUE(w.hide().ok());
         // A hidden window knows no place of its own.
         ASSERT_TRUE(w.apply_geometry({0, 0, 1200, 780, false, false, true, false}, ws::kAll).ok());
       },
       false},
      {"minimized", [](RecordingWindow& w) { ASSERT_TRUE(w.minimize().ok()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A rectangle from an earlier run, which this run's moves replace.
    write_state_file(R"({"wexo": {"x": 10, "y": 10, "width": 640, "height": 480}})");
    {
      ProgramRun run;
      run.app->set_monitors({kScreen});
      auto window = run.create_window("wexo");
      arrange(*window, kLeftThere);
      run.changed(window);
      arrange(*window, {200, 150, 800, 600, false, true, true, false});
      run.changed(window);
      c.leave(*window);
      run.changed(window);  // what the desktop reports on the way
      ASSERT_TRUE(ws::save_all_window_states(run.app, ws::kAll).ok());
    }
    auto wexo = saved("wexo");
    EXPECT_EQ(wexo["x"].GetInt(), 200) << read_state_file();
    EXPECT_EQ(wexo["y"].GetInt(), 150);
    EXPECT_EQ(wexo["width"].GetInt(), 800);
    EXPECT_EQ(wexo["height"].GetInt(), 600);

    ProgramRun next;
    next.app->set_monitors({kScreen});
    auto window = next.create_window("wexo");
    expect_geometry(*window, {200, 150, 800, 600, c.maximized, true, true, false});
  }
}

TEST_F(WindowStatePlugin, WithoutAnEarlierRectangleTheFirstNormalOneIsKept) {
  {
    ProgramRun run;
    auto window = run.create_window("wexo");
    arrange(*window, {200, 150, 800, 600, false, true, true, false});
    run.changed(window);
    arrange(*window, {0, 0, 1920, 1061, true, true, true, false});
    run.changed(window);
    run.close(window);
  }
  EXPECT_EQ(saved("wexo")["width"].GetInt(), 800) << read_state_file();
  EXPECT_TRUE(saved("wexo")["maximized"].GetBool());
}

// A saved place and size from another run are made usable on the monitors
// that exist now.
TEST_F(WindowStatePlugin, RestoredRectangleIsPutOnAMonitorThatExists) {
  const orvel::MonitorArea kSecond{1920, 0, 1280, 1024, false};
  struct Case {
    const char* name;
    const char* saved;
    std::vector<orvel::MonitorArea> monitors;
    WindowGeometry expected;
  };
  const Case cases[] = {
      {"on the screen", R"("x": 200, "y": 150, "width": 800, "height": 600)", {kScreen},
       {200, 150, 800, 600}},
      {"far off the screen", R"("x": 5000, "y": 4000, "width": 800, "height": 600)", {kScreen},
       {560, 240, 800, 600}},
      {"half off the right edge", R"("x": 1600, "y": 100, "width": 800, "height": 600)", {kScreen},
       {1120, 100, 800, 600}},
      {"above and left of the screen", R"("x": -300, "y": -50, "width": 800, "height": 600)",
       {kScreen}, {0, 0, 800, 600}},
      {"on a monitor unplugged since", R"("x": 2200, "y": 100, "width": 800, "height": 600)",
       {kScreen}, {560, 240, 800, 600}},
      {"on a second monitor", R"("x": 2200, "y": 100, "width": 800, "height": 600)",
       {kScreen, kSecond}, {2200, 100, 800, 600}},
      {"mostly on the second monitor", R"("x": 1800, "y": 100, "width": 800, "height": 600)",
       {kScreen, kSecond}, {1920, 100, 800, 600}},
      {"off every monitor, primary second", R"("x": 9000, "y": 100, "width": 800, "height": 600)",
       {kSecond, kScreen}, {560, 240, 800, 600}},
      {"tiny", R"("x": 200, "y": 150, "width": 1, "height": 1)", {kScreen}, {200, 150, 320, 240}},
      {"larger than the screen", R"("x": 0, "y": 0, "width": 4000, "height": 3000)", {kScreen},
       {0, 0, 1920, 1080}},
      {"no monitor known", R"("x": 5000, "y": 4000, "width": 1, "height": 1)", {},
       {5000, 4000, 320, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_state_file(std::string(R"({"wexo": {)") + c.saved + "}}");
    ProgramRun run;
    run.app->set_monitors(c.monitors);
    auto window = run.create_window("wexo");
    expect_geometry(*window, c.expected);
  }
}

TEST_F(WindowStatePlugin, RestoringNeitherShowsTheWindowNorTakesOffItsFrame) {
  write_state_file(
      R"({"wexo": {"x": 200, "y": 150, "width": 800, "height": 600, "visible": true, "decorated": false}})");
  ProgramRun run;
  run.app->set_monitors({kScreen});
  auto window = run.create_window("wexo");
  EXPECT_FALSE(window->is_visible().value()) << "shown by the program, not by the plug-in";
  EXPECT_TRUE(window->geometry().value().decorated);
  EXPECT_EQ(window->geometry().value().width, 800);
}

// Ended by a signal, the window is asked where it is, as at Quit; with the
// display gone it cannot be, and what the desktop last reported is kept.
TEST_F(WindowStatePlugin, AnUnaskedEndSavesWhatQuitWouldHave) {
  struct Case {
    const char* name;
    orvel::UnaskedEnd how;
    int saved_x;
    std::size_t windows_asked;
  };
  const Case cases[] = {
      {"a termination signal", orvel::UnaskedEnd::kTerminationSignal, 200, 1},
      {"the display gone", orvel::UnaskedEnd::kDisplayGone, 120, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state_file_);
    ProgramRun run;
    auto window = run.create_window("wexo");
    arrange(*window, kLeftThere);
    run.changed(window);
    // Moved once more, without a report of it yet.
    arrange(*window, {200, 150, 800, 600, false, true, true, false});
    run.app->log()->clear();
    run.app->end_unasked(c.how);
    EXPECT_EQ(saved("wexo")["x"].GetInt(), c.saved_x) << read_state_file();
    EXPECT_EQ(run.app->log()->only({"geometry"}).size(), c.windows_asked);
  }
}

// Until the desktop has reported the restored window, what it says of itself
// is only what was asked or a guess: every way of saving keeps what was read.
TEST_F(WindowStatePlugin, AWindowNotYetReportedKeepsTheStateAsRead) {
  write_state_file(R"({"wexo": {"x": 230, "y": 170, "width": 880, "height": 610,
                                "maximized": true, "visible": true, "decorated": true,
                                "fullscreen": false}})");
  ProgramRun run;
  auto window = run.create_window("wexo");
  // A passing state, as a window manager half-way through placing it.
  WindowGeometry passing{0, 0, 1, 1055, false, true, true, false};
  passing.reported = false;
  arrange(*window, passing);
  const std::vector<std::pair<const char*, std::function<void()>>> saves = {
      {"moved", [&] { run.changed(window); }},
      {"quit", [&] { ASSERT_TRUE(ws::save_all_window_states(run.app, ws::kAll).ok()); }},
      {"a termination signal",
       [&] { run.app->end_unasked(orvel::UnaskedEnd::kTerminationSignal); }},
      {"the display gone", [&] { run.app->end_unasked(orvel::UnaskedEnd::kDisplayGone); }},
      {"a close request", [&] { run.close(window); }},
  };
  for (const auto& [name, save] : saves) {
    SCOPED_TRACE(name);
    save();
    auto kept = saved("wexo");
    EXPECT_EQ(kept["x"].GetInt(), 230) << read_state_file();
    EXPECT_EQ(kept["width"].GetInt(), 880);
    EXPECT_TRUE(kept["maximized"].GetBool());
  }

  // Once reported, its state is the user's again.
  arrange(*window, kLeftThere);
  ASSERT_TRUE(ws::save_all_window_states(run.app, ws::kAll).ok());
  EXPECT_EQ(saved("wexo")["x"].GetInt(), kLeftThere.x);
  EXPECT_FALSE(saved("wexo")["maximized"].GetBool());
}

TEST_F(WindowStatePlugin, DestructionAfterACloseRequestKeepsWhatTheRequestSaved) {
  ProgramRun run;
  auto closing = run.create_window("closing");
  arrange(*closing, kLeftThere);
  run.close(closing);
  // On its way out the window reports itself hidden.
  ASSERT_TRUE(closing->hide().ok());
  run.plugin->on_window_event(WindowEvent{closing, WindowEventKind::Destroyed, std::nullopt});
  EXPECT_TRUE(saved("closing")["visible"].GetBool());

  // Closed by the program without a close request: saved as it goes.
  auto dropped = run.create_window("dropped");
  arrange(*dropped, {1, 1, 200, 100, false, true, true, false});
  run.plugin->on_window_event(WindowEvent{dropped, WindowEventKind::Destroyed, std::nullopt});
  EXPECT_EQ(saved("dropped")["width"].GetInt(), 200);
}

TEST_F(WindowStatePlugin, UnwritableStateFileIsAnErrorAndLeavesNoTemporaryFile) {
  fs::create_directories(state_file_);  // a folder where the file should be
  ProgramRun run;
  ASSERT_TRUE(run.initialized.ok());
  auto window = run.create_window("wexo");
  auto saved_all = ws::save_all_window_states(run.app, ws::kAll);
  ASSERT_FALSE(saved_all.ok());
  EXPECT_NE(saved_all.error().message.find(state_file_.string()), std::string::npos)
      << saved_all.error().message;
  run.close(window);  // the plug-in's own save fails quietly
  EXPECT_EQ(files_in_state_folder(), std::vector<std::string>{"window-state.json"});
}

TEST_F(WindowStatePlugin, RefusesABundleIdentifierThatNamesNoSingleFolder) {
  for (const char* bundle : {"", ".", "..", "../escape", "org/example"}) {
    SCOPED_TRACE(bundle);
    ProgramRun run({}, bundle);
    EXPECT_FALSE(run.initialized.ok());
  }
  EXPECT_FALSE(fs::exists(config_home_));
}

TEST(SaveAllWindowStates, IsAnErrorWithoutThePlugin) {
  auto app = RecordingApp::create();
  EXPECT_FALSE(ws::save_all_window_states(app, ws::kAll).ok());
}

}  // namespace
