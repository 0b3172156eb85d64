/*
 * Buffers log lines while enabled as a sink and rebuilds the text from them at most once per
 * LateUpdate, however many lines arrived.
 */
#include "shell/debug_console.h"

void DebugConsole::Write(engine::LogLevel level, std::string_view message) {
  std::string line = level == engine::LogLevel::Info ? std::string() : engine::LogLevelName(level) + std::string(": ");
  line += message;
  // With 24 lines held, a 25th pushes out the oldest.
  lines_.push_back(std::move(line));
  while (lines_.size() > kLines) lines_.pop_front();
  changed_ = true;
}

void DebugConsole::OnEnable() {
  engine::Log::AddSink(this);
}

void DebugConsole::OnDisable() {
  engine::Log::RemoveSink(this);
}

void DebugConsole::LateUpdate() {
  if (!changed_) return;
  changed_ = false;
  engine::ui::Text* text = output.get();
  if (!text) return;
  text->text.clear();
  for (const std::string& line : lines_) text->text += line + "\n";
}
