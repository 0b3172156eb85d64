#pragma once
// Analytics: custom events appended as JSON lines to "analytics.jsonl" in the
// data folder, where a player can read what would be reported.
#include <map>
#include <string>
#include <string_view>

namespace engine::services {

class Analytics {
 public:
  static void CustomEvent(std::string_view name, const std::map<std::string, std::string>& parameters = {});
};

}  // namespace engine::services
