/*
 * Keeps log lines in memory so that a test can ask afterwards what was logged, by text, by level
 * or by both.
 */
#pragma once
// Records what is logged on the calling thread (one peer) while it lives.
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log.h"

namespace engine::testing {

class LogCapture : public LogSink {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };
  LogCapture();
  ~LogCapture() override;
  // A copy would not be registered with the log, yet its destructor would remove itself from it.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void Write(LogLevel level, std::string_view message) override;
  // The reference shows the live list, which Write extends and Clear empties.
  const std::vector<Line>& lines() const { return lines_; }
  bool Contains(std::string_view text) const;
  bool Contains(LogLevel level, std::string_view text) const;
  int Count(std::string_view text) const;
  int Count(LogLevel level) const;
  void Clear() { lines_.clear(); }

 private:
  std::vector<Line> lines_;
};

}  // namespace engine::testing
