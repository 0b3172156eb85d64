#pragma once
// Analytics: custom events appended as JSON lines to "analytics.jsonl" in the
// data folder, where a player can read what would be reported. A peer may
// send its events to a sink of its own instead (tests read them so).
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace engine::services {

class Analytics {
 public:
  using Parameters = std::map<std::string, std::string>;
  using Sink = std::function<void(std::string_view name, const Parameters& parameters)>;

  static void CustomEvent(std::string_view name, const Parameters& parameters = {});
  // This peer's events go to `sink` from now on; an empty sink writes the file again.
  static void SetSink(Sink sink);
};

}  // namespace engine::services
