#pragma once
// Logging with three levels and per-peer sinks. Every peer runs on its own
// thread, so the sinks and the peer label are per thread.
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info = 0, Warning = 1, Error = 2 };

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(LogLevel level, std::string_view message) = 0;
};

// Concatenates any streamable values into a string: Str("hit ", n, " plates").
template <class... Args>
std::string Str(const Args&... args) {
  std::ostringstream out;
  (out << ... << args);
  return out.str();
}

class Log {
 public:
  static void Info(std::string_view message) { Write(LogLevel::Info, message); }
  static void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
  static void Error(std::string_view message) { Write(LogLevel::Error, message); }
  static void Write(LogLevel level, std::string_view message);

  static void AddSink(LogSink* sink);
  static void RemoveSink(LogSink* sink);
  // Lowest level echoed to stderr on this thread (default Info).
  static void SetEchoLevel(LogLevel level);
  static void SetEcho(bool on);
  // Label printed before every echoed line ("host", "client 1").
  static void SetPeerLabel(std::string label);
};

const char* LogLevelName(LogLevel level);

}  // namespace engine
