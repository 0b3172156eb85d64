#pragma once
// The language the device's user prefers, for a first start in that language.
#include <optional>
#include <string>

namespace engine::render {

class SystemLanguage {
 public:
  // A lower-case ISO 639 code ("uk", "en"): the first of SDL's preferred
  // locales, else the LANG variable; empty text when neither tells.
  static std::string Get();
  // Makes this peer report `code` as the device's language; none returns to the device's own.
  static void Override(std::optional<std::string> code);
};

}  // namespace engine::render
