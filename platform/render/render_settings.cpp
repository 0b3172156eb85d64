/*
 * Keeps one runtime's render and quality settings side by side in a single subsystem, so both
 * Current calls hand out references into the same state.
 */
#include "platform/render/render_settings.h"

#include "platform/scene/runtime.h"

namespace engine::render {
namespace {
struct SettingsState final : Subsystem {
  RenderSettings render;
  QualitySettings quality;
};
SettingsState& State() {
  return Runtime::Get().System<SettingsState>();
}
}  // namespace

RenderSettings& RenderSettings::Current() {
  return State().render;
}
QualitySettings& QualitySettings::Current() {
  return State().quality;
}

}  // namespace engine::render
