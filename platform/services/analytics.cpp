/*
 * Records each custom event as one line of JSON appended to a file, unless the calling thread has
 * set a sink, which then takes the event instead.
 */
#include "platform/services/analytics.h"

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/storage/data_folder.h"

namespace engine::services {
namespace {
// One sink per thread, so a sink set on one thread leaves the events of the others going to the
// file.
thread_local Analytics::Sink tSink;
}  // namespace

void Analytics::SetSink(Sink sink) {
  tSink = std::move(sink);
}

void Analytics::CustomEvent(std::string_view name, const Parameters& parameters) {
  if (tSink) {
    tSink(name, parameters);
    return;
  }
  nlohmann::ordered_json line;
  using namespace std::chrono;
  line["time"] = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  line["event"] = SanitizeUtf8(name);
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  for (const auto& [key, value] : parameters) params[SanitizeUtf8(key)] = SanitizeUtf8(value);
  line["parameters"] = params;
  // Opened for appending and closed again on each event, so earlier lines stay.
  std::ofstream out(storage::DataFolder::Path() / "analytics.jsonl", std::ios::app);
  if (!out) {
    Log::Warning("analytics: cannot write analytics.jsonl");
    return;
  }
  out << line.dump() << '\n';
}

}  // namespace engine::services
