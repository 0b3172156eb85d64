/*
 * Sends each message to stderr if the echo settings let it through, then to the sinks registered
 * on the calling thread, whatever its level. All settings live in one thread_local state reached
 * through State(), so a sink has to be removed on the thread that added it. Sinks are held as
 * plain pointers and must be removed before they are destroyed.
 */
#include "platform/core/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace engine {
namespace {
struct LogState {
  std::vector<LogSink*> sinks;
  LogLevel echoLevel = LogLevel::Info;
  bool echo = true;
  std::string label;
  bool initialised = false;
};
thread_local LogState tState;

// The variable is read on a thread's first use, before any setter applies, so SetEchoLevel has the
// last word. A value of "1" raises the level to Warning; an empty value or "0" leaves Info.
LogState& State() {
  if (!tState.initialised) {
    tState.initialised = true;
    if (const char* quiet = std::getenv("RUBBLE_LOG_QUIET"); quiet && *quiet && *quiet != '0') {
      tState.echoLevel = LogLevel::Warning;
    }
  }
  return tState;
}
}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "?";
}

void Log::Write(LogLevel level, std::string_view message) {
  LogState& s = State();
  if (s.echo && level >= s.echoLevel) {
    if (s.label.empty()) {
      std::fprintf(stderr, "[%s] %.*s\n", LogLevelName(level), int(message.size()), message.data());
    } else {
      std::fprintf(stderr, "[%s] [%s] %.*s\n", s.label.c_str(), LogLevelName(level), int(message.size()),
                   message.data());
    }
  }
  // A sink may remove itself while writing.
  std::vector<LogSink*> sinks = s.sinks;
  // Looks in the live list again, so a sink removed by an earlier one in this pass is not called.
  for (LogSink* sink : sinks) {
    if (std::find(s.sinks.begin(), s.sinks.end(), sink) != s.sinks.end()) sink->Write(level, message);
  }
}

void Log::AddSink(LogSink* sink) {
  State().sinks.push_back(sink);
}
// Drops every entry for the sink, however often it was added.
void Log::RemoveSink(LogSink* sink) {
  auto& sinks = State().sinks;
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}
void Log::SetEchoLevel(LogLevel level) {
  State().echoLevel = level;
}
void Log::SetEcho(bool on) {
  State().echo = on;
}
void Log::SetPeerLabel(std::string label) {
  State().label = std::move(label);
}

}  // namespace engine
