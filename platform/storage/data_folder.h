#pragma once
// The data folder: --data-dir, else $RUBBLE_DATA_DIR, else
// $XDG_DATA_HOME/rubble, else ~/.local/share/rubble. Set once per peer.
#include <filesystem>
#include <string>

namespace engine::storage {

class DataFolder {
 public:
  // Resolution order for a command-line value (may be empty).
  static std::filesystem::path Resolve(const std::string& commandLine);
  static void Set(const std::filesystem::path& path);
  // The peer's data folder (resolved from the environment when never set); created on demand.
  static const std::filesystem::path& Path();
};

// Packed, read-only assets: $RUBBLE_ASSETS_DIR, else "assets" beside the
// executable, else the source tree's assets folder.
class Assets {
 public:
  static const std::filesystem::path& Root();
  static std::filesystem::path Resolve(const std::string& relative);
  static bool Exists(const std::string& relative);
};

}  // namespace engine::storage
