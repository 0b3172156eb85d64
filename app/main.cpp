// rubble: the game. Starts one peer on the main thread, leads it into the
// main menu and runs frames until quit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "content/content.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "content/nav_debug.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"
#include "platform/services/http_services.h"
#include "platform/services/online_services.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/png.h"

namespace {

// The stream is a parameter because --help prints to stdout and exits with 0, while a bad option
// or an unknown map prints to stderr and exits with 2.
void Usage(FILE* out) {
  std::fprintf(out,
               "usage: rubble [options]\n"
               "  --headless        run without a window\n"
               "  --frames N        quit after N frames (exit 0)\n"
               "  --screenshot FILE save the last frame as PNG (needs --frames, not --headless)\n"
               "  --size WxH        window size in pixels (default 1280x720)\n"
               "  --fullscreen      full-screen window\n"
               "  --data-dir DIR    data folder (default $RUBBLE_DATA_DIR, $XDG_DATA_HOME/rubble)\n"
               "  --seed N          seed of the random source\n"
               "  --map NAME        start on a built-in map (\"Big House\", \"PvP Arena\", \"Flat\")\n"
               "  --nav-debug       draw the bots' navigation mesh on maps, with three test agents walking it\n"
               "  --services HOST:PORT  the online services to use (default $RUBBLE_SERVICES; else found\n"
               "                    on 127.0.0.1 or started in-process)\n"
               "  --help            this text\n");
}

// Accepts a decimal number only when the whole text is used up and the value lies in [min, max],
// so "12a" fails. out is written on success only, which leaves a default in place after a failure.
// Null is rejected here, so callers can pass a missing option value straight in.
bool ParseInt(const char* text, long min, long max, long& out) {
  // The empty text needs its own test: strtol would return 0 for it with end at the terminator,
  // which looks like a valid zero.
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

// Splits at the first 'x' and checks each side on its own: "1280x720" gives 1280 and 720, while
// "1280x720x2" fails because "720x2" is not a number. A good width is stored even if the height
// then fails, so w and h count only when the result is true.
bool ParseSize(const char* text, long& w, long& h) {
  if (!text) return false;
  std::string t = text;
  size_t x = t.find('x');
  if (x == std::string::npos) return false;
  return ParseInt(t.substr(0, x).c_str(), 1, 16384, w) && ParseInt(t.substr(x + 1).c_str(), 1, 16384, h);
}

// The defaults describe a run without options. Parse overwrites only the fields whose options are
// given.
struct Options {
  bool headless = false;
  // Negative means no limit. 0 is a valid request and ends the run before its first frame.
  long frames = -1;
  std::string screenshot;
  long width = 1280, height = 720;
  bool fullScreen = false;
  std::string dataDir;
  long seed = 1;
  std::string map;
  bool navDebug = false;
  std::string services;
};

// Returns 0 on success, 1 for --help, 2 for a bad option.
int Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. It
    // is taken whatever it looks like: "--map --headless" asks for a map called "--headless". At
    // the end of the list it gives null, which each user turns into result 2.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--frames") {
      if (!ParseInt(value(), 0, 1L << 30, o.frames)) return 2;
    } else if (a == "--screenshot") {
      const char* v = value();
      if (!v || !*v) return 2;
      o.screenshot = v;
    } else if (a == "--size") {
      if (!ParseSize(value(), o.width, o.height)) return 2;
    } else if (a == "--fullscreen") {
      o.fullScreen = true;
    } else if (a == "--data-dir") {
      const char* v = value();
      if (!v || !*v) return 2;
      o.dataDir = v;
    } else if (a == "--seed") {
      if (!ParseInt(value(), 0, 0xFFFFFFFFL, o.seed)) return 2;
    } else if (a == "--map") {
      const char* v = value();
      if (!v || !*v) return 2;
      o.map = v;
    } else if (a == "--nav-debug") {
      o.navDebug = true;
    } else if (a == "--services") {
      const char* v = value();
      std::string host;
      uint16_t port = 0;
      // host and port serve only to check the form; the text itself is kept and handed on to the
      // discovery options.
      if (!v || !engine::services::ParseServiceAddress(v, host, port)) return 2;
      o.services = v;
    } else if (a == "--help" || a == "-h") {
      return 1;
    } else {
      std::fprintf(stderr, "rubble: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // Tested after the loop so that the order of the options does not matter. A frame count is
  // needed because the picture is taken of the last frame, which must be known in advance.
  if (!o.screenshot.empty() && (o.headless || o.frames < 1)) {
    std::fprintf(stderr, "rubble: --screenshot needs a window and --frames N (N >= 1)\n");
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int parsed = Parse(argc, argv, options);
  if (parsed == 1) {
    Usage(stdout);
    return 0;
  }
  if (parsed != 0) {
    Usage(stderr);
    return 2;
  }

  engine::RuntimeOptions ro;
  ro.headless = options.headless;
  // Headless runs step a fixed frame time so they are repeatable.
  ro.fixedFrameTime = options.headless ? 1.f / 60.f : 0.f;
  // Parse has limited the seed to 32 bits, so the cast loses nothing.
  ro.seed = uint32_t(options.seed);
  ro.dataDir = engine::storage::DataFolder::Resolve(options.dataDir);
  engine::Runtime runtime(ro);
  // Preferences and custom maps live there: a run that cannot keep them must not look fine.
  if (std::error_code ec; !std::filesystem::is_directory(ro.dataDir, ec)) {
    std::fprintf(stderr, "rubble: cannot use the data folder %s (choose another with --data-dir)\n",
                 ro.dataDir.string().c_str());
    return 1;
  }
  if (!options.headless) {
    engine::render::WindowOptions wo;
    wo.width = int(options.width);
    wo.height = int(options.height);
    wo.fullScreen = options.fullScreen;
    std::string error;
    if (!engine::render::RenderSystem::Open(wo, &error)) {
      std::fprintf(stderr, "rubble: %s (--headless runs without a window)\n", error.c_str());
      return 1;
    }
  }
  // An address given is used as it is; without one the services are found or started.
  engine::services::DiscoveryOptions discovery;
  discovery.address = options.services;
  // An address from --services wins over the environment, and an empty variable counts as unset.
  // If both are missing the address stays empty, which leaves the choice to discovery.
  if (const char* env = std::getenv("RUBBLE_SERVICES"); discovery.address.empty() && env && *env)
    discovery.address = env;
  engine::services::OnlineServices::Install(std::make_unique<engine::services::HttpServices>(discovery));
  content::Install();
  if (options.navDebug) content::EnableNavDebug();
  if (options.map.empty()) {
    runtime.LoadSceneNow(0);  // the main menu
  } else {
    std::shared_ptr<Map> map;
    // The comparison ignores case, so "big house" finds "Big House". The loop runs to the end, so
    // the last of several equal names would be taken.
    for (const auto& m : content::BuiltInMaps().AllMaps)
      if (engine::ToLower(m->MapName) == engine::ToLower(options.map)) map = m;
    if (!map) {
      std::fprintf(stderr, "rubble: no built-in map \"%s\"\n", options.map.c_str());
      Usage(stderr);
      return 2;
    }
    // As in a game started from the menu, the default match settings are in force.
    LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(content::MatchSettings());
    runtime.LoadSceneNow(map->MapSceneId);
    content::ShowThroughIconCamera();
  }

  using Clock = std::chrono::steady_clock;
  long frame = 0;
  bool shotSaved = false;
  // Stays as the reason if the capture callback never runs, for instance when the game quits
  // before the last frame. A failed write replaces it with its own error.
  std::string shotError = "the last frame was not drawn";
  while (!runtime.quitRequested() && (options.frames < 0 || frame < options.frames)) {
    auto start = Clock::now();
    // The request is made before the frame it is meant for: with --frames 60 it goes in when frame
    // is 59, just ahead of the last Frame call. The callback writes to locals declared outside the
    // loop, so they are still there whenever it runs during a frame.
    if (!options.screenshot.empty() && frame == options.frames - 1) {
      engine::render::RenderSystem::Current()->RequestCapture([&](const engine::storage::Image& image) {
        shotSaved = engine::storage::WritePng(options.screenshot, image, &shotError);
      });
    }
    runtime.Frame();
    ++frame;
    if (!options.headless) {
      int fps = engine::Application::targetFrameRate();
      // The wait is measured from the start of the frame, so the work done counts towards the
      // period: at 60 fps a frame gets 16666 microseconds in all. A frame that overran does not
      // sleep. Headless runs skip this and go as fast as they can.
      if (fps > 0) std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 / fps));
    }
  }
  engine::Log::Info(engine::Str("rubble: stopped after ", frame, " frames"));
  if (!options.screenshot.empty()) {
    // A missing picture makes the run fail, so a script can rely on the exit code alone.
    if (!shotSaved) {
      std::fprintf(stderr, "rubble: screenshot %s not saved: %s\n", options.screenshot.c_str(), shotError.c_str());
      return 1;
    }
    engine::Log::Info(engine::Str("rubble: screenshot saved to ", options.screenshot));
  }
  return 0;
}
