#include "platform/render/system_language.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace engine::render {
namespace {
thread_local std::optional<std::string> tOverride;

// "uk_UA.UTF-8", "ru-RU", "be" -> the language part in lower case; the
// neutral "C" and "POSIX" locales name no language.
std::string LanguageOf(std::string_view locale) {
  const size_t end = locale.find_first_of("_-.@");
  std::string code(locale.substr(0, end));
  for (char& c : code) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (code == "c" || code == "posix") return {};
  return code;
}
}  // namespace

std::string SystemLanguage::Get() {
  if (tOverride) return *tOverride;
  if (SDL_Locale* locales = SDL_GetPreferredLocales()) {
    std::string code = locales[0].language ? LanguageOf(locales[0].language) : std::string();
    SDL_free(locales);
    if (!code.empty()) return code;
  }
  const char* lang = std::getenv("LANG");
  return lang ? LanguageOf(lang) : std::string();
}

void SystemLanguage::Override(std::optional<std::string> code) {
  tOverride = std::move(code);
}

}  // namespace engine::render
