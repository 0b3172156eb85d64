/*
 * Registers with the log for its lifetime, copies each line it receives and answers questions
 * about them by text or level.
 */
#include "platform/testing/log_capture.h"

namespace engine::testing {

LogCapture::LogCapture() {
  Log::AddSink(this);
}
LogCapture::~LogCapture() {
  Log::RemoveSink(this);
}
void LogCapture::Write(LogLevel level, std::string_view message) {
  // The view is copied, as the caller's buffer need not outlive the call.
  lines_.push_back({level, std::string(message)});
}

bool LogCapture::Contains(std::string_view text) const {
  return Count(text) > 0;
}
bool LogCapture::Contains(LogLevel level, std::string_view text) const {
  for (auto& l : lines_)
    if (l.level == level && l.text.find(text) != std::string::npos) return true;
  return false;
}
// Counts lines, not occurrences: a line with the text twice adds one, and an empty text matches
// each line.
int LogCapture::Count(std::string_view text) const {
  int n = 0;
  for (auto& l : lines_)
    if (l.text.find(text) != std::string::npos) ++n;
  return n;
}
int LogCapture::Count(LogLevel level) const {
  int n = 0;
  for (auto& l : lines_)
    if (l.level == level) ++n;
  return n;
}

}  // namespace engine::testing
