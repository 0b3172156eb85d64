/*
 * Picks the folder the game writes to and the folder it reads assets from, each from overrides
 * first and fallbacks after. Both answers are cached per thread, so two peers on separate threads
 * can keep separate data folders. A path given on the command line takes effect only through Set,
 * called before that thread first asks for Path.
 */
#include "platform/storage/data_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/core/log.h"

namespace engine::storage {
namespace fs = std::filesystem;
namespace {
thread_local fs::path tDataFolder;

// A variable set to nothing counts as unset, so the next choice is tried.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// Empty on failure, which makes the asset lookup try "assets" relative to the current directory.
fs::path ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}
}  // namespace

fs::path DataFolder::Resolve(const std::string& commandLine) {
  if (!commandLine.empty()) return fs::path(commandLine);
  if (const char* d = Env("RUBBLE_DATA_DIR")) return fs::path(d);
  if (const char* x = Env("XDG_DATA_HOME")) return fs::path(x) / "rubble";
  if (const char* h = Env("HOME")) return fs::path(h) / ".local" / "share" / "rubble";
  return fs::current_path() / "rubble-data";
}

// The path is kept even when creating the folder fails.
void DataFolder::Set(const fs::path& path) {
  tDataFolder = path;
  std::error_code ec;
  fs::create_directories(tDataFolder, ec);
  if (ec) Log::Error(Str("cannot create data folder ", tDataFolder.string(), ": ", ec.message()));
}

const fs::path& DataFolder::Path() {
  if (tDataFolder.empty()) Set(Resolve(""));
  return tDataFolder;
}

const fs::path& Assets::Root() {
  // Read-only after the first call and identical for every peer.
  thread_local fs::path root;
  if (root.empty()) {
    std::error_code ec;
    if (const char* env = Env("RUBBLE_ASSETS_DIR")) {
      root = env;
    } else if (fs::path beside = ExecutableDir() / "assets"; fs::is_directory(beside, ec)) {
      root = beside;
    } else {
      root = RUBBLE_SOURCE_ASSETS_DIR;
    }
  }
  return root;
}

fs::path Assets::Resolve(const std::string& relative) {
  return Root() / relative;
}
bool Assets::Exists(const std::string& relative) {
  std::error_code ec;
  return fs::exists(Resolve(relative), ec);
}

}  // namespace engine::storage
