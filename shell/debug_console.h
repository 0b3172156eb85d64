#pragma once
// An on-screen log console: the latest lines logged on this peer, shown in a
// text while the console's object is active.
#include <deque>
#include <string>

#include "platform/core/log.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/ui/text.h"

class DebugConsole : public engine::Component, public engine::LogSink {
 public:
  static constexpr size_t kLines = 24;

  // Set with the scene.
  engine::Ref<engine::ui::Text> output;

  void Write(engine::LogLevel level, std::string_view message) override;

  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

 private:
  std::deque<std::string> lines_;
  bool changed_ = false;
};
