/*
 * Keeps preferences as one JSON object in memory, per thread, and rewrites the whole file on a
 * change. Every access goes through Loaded, which reads the file on first use; getters then look
 * up through Find and check the stored type. A thread does not see what another has saved since
 * its own load until it calls Reset.
 */
#include "platform/storage/prefs.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/files.h"

namespace engine::storage {
namespace {
struct Store {
  bool loaded = false;
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
};
thread_local Store tStore;

std::filesystem::path FilePath() {
  return DataFolder::Path() / "prefs.json";
}

// `loaded` is set before reading, so a missing or damaged file is dealt with once and not on every
// access. A missing file just gives an empty object.
Store& Loaded() {
  Store& s = tStore;
  if (s.loaded) return s;
  s.loaded = true;
  s.values = nlohmann::ordered_json::object();
  if (auto text = ReadTextFile(FilePath())) {
    // With exceptions off, malformed text yields a discarded value, which is not an object. Valid
    // JSON of another kind, such as an array, is treated as damaged too.
    auto parsed = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (parsed.is_object()) {
      s.values = std::move(parsed);
    } else {
      // Kept aside, so the next write does not destroy what may still be recovered by hand.
      std::filesystem::path aside = FilePath();
      aside += ".damaged";
      std::error_code ec;
      std::filesystem::rename(FilePath(), aside, ec);
      Log::Error(Str("preferences file ", FilePath().string(), " is damaged; starting with defaults",
                     ec ? Str(" (cannot keep it aside: ", ec.message(), ")") : Str("; kept as ", aside.string())));
    }
  }
  return s;
}

// On failure the new value stays in memory, so a later write or Save can still store it.
void Write() {
  std::string error;
  if (!WriteFileAtomic(FilePath(), Loaded().values.dump(2), &error)) Log::Error("cannot save preferences: " + error);
}

// The pointer leads into the store itself; use it before anything changes or resets the values.
const nlohmann::ordered_json* Find(std::string_view key) {
  Store& s = Loaded();
  auto it = s.values.find(std::string(key));
  return it == s.values.end() ? nullptr : &*it;
}
}  // namespace

std::string Prefs::GetString(std::string_view key, std::string_view fallback) {
  const auto* v = Find(key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}
int Prefs::GetInt(std::string_view key, int fallback) {
  const auto* v = Find(key);
  if (!v || !v->is_number_integer()) return fallback;
  // Compared as the stored type: a value an int cannot hold is not read as another number.
  if (v->is_number_unsigned()) return v->get<uint64_t>() <= uint64_t(INT_MAX) ? int(v->get<uint64_t>()) : fallback;
  // Negative numbers from the file and values stored by SetInt are signed and arrive here. A
  // 3000000000 in the file is unsigned and has already given the fallback above.
  const int64_t i = v->get<int64_t>();
  return i >= INT_MIN && i <= INT_MAX ? int(i) : fallback;
}
// Whole numbers are accepted as well: a stored 3 reads as 3.0, while GetInt refuses a stored 3.0.
float Prefs::GetFloat(std::string_view key, float fallback) {
  const auto* v = Find(key);
  if (!v || !v->is_number()) return fallback;
  const float f = float(v->get<double>());  // beyond a float's range: infinite
  return std::isfinite(f) ? f : fallback;
}
void Prefs::SetString(std::string_view key, std::string_view value) {
  Loaded().values[std::string(key)] = std::string(value);
  Write();
}
void Prefs::SetInt(std::string_view key, int value) {
  Loaded().values[std::string(key)] = value;
  Write();
}
void Prefs::SetFloat(std::string_view key, float value) {
  // JSON has no infinities; a non-finite float is not stored.
  if (!std::isfinite(value)) {
    Log::Error(Str("preference \"", key, "\" not saved: value is not finite"));
    return;
  }
  // Stored as a JSON float (3.0, not 3), so GetInt and GetFloat stay typed.
  Loaded().values[std::string(key)] = static_cast<double>(value);
  Write();
}
bool Prefs::HasKey(std::string_view key) {
  return Find(key) != nullptr;
}
// Deleting an absent key leaves the file alone.
void Prefs::DeleteKey(std::string_view key) {
  if (Loaded().values.erase(std::string(key)) > 0) Write();
}
void Prefs::DeleteAll() {
  Loaded().values = nlohmann::ordered_json::object();
  Write();
}
// Unlike the setters, reports failure through the result and logs nothing.
bool Prefs::Save() {
  std::string error;
  return WriteFileAtomic(FilePath(), Loaded().values.dump(2), &error);
}
// Changes that failed to reach the file are lost here.
void Prefs::Reset() {
  tStore = Store{};
}

}  // namespace engine::storage
