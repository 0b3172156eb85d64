#pragma once
// The preference store: text, integer and float values with defaults,
// kept in "prefs.json" in the data folder and written atomically on change.
#include <string>
#include <string_view>

namespace engine::storage {

class Prefs {
 public:
  static std::string GetString(std::string_view key, std::string_view fallback = "");
  static int GetInt(std::string_view key, int fallback = 0);
  static float GetFloat(std::string_view key, float fallback = 0.f);
  static void SetString(std::string_view key, std::string_view value);
  static void SetInt(std::string_view key, int value);
  static void SetFloat(std::string_view key, float value);
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // Writes now (changes are written as they happen; this retries a failed write).
  static bool Save();
  // Forgets what was loaded; the next access reads the file again.
  static void Reset();
};

}  // namespace engine::storage
