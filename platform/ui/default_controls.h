#pragma once
// DefaultControls: ready-made objects for screens built in code. Each returns
// the control's root object (centred in its parent at a default size; move it
// with its UiRect) on the user-interface layer; parts are named children
// ("Text", "Label", "Background", "Checkmark", "Fill Area/Fill", "Handle",
// "Placeholder", "Viewport/Content").
//
//   SceneObject* canvas = DefaultControls::CreateCanvas("Menu", 0, {1280, 720});
//   SceneObject* play = DefaultControls::CreateButton(canvas, "Play", "Play", [] { StartGame(); });
//   play->GetComponent<UiRect>()->Place({0.5f, 0.5f}, {0.5f, 0.5f}, {0, -40}, {200, 50});
#include <functional>
#include <string>

#include "platform/core/math.h"
#include "platform/ui/text.h"

namespace engine {
class SceneObject;
}

namespace engine::ui {

// The engine's user-interface layer.
constexpr int kUiLayer = 5;

class DefaultControls {
 public:
  // A screen overlay canvas at the root of the scene.
  static SceneObject* CreateCanvas(const std::string& name, int sortingOrder = 0, Vec2 referenceResolution = Vec2(0.f),
                                   float matchWidthOrHeight = 0.5f);
  // An object with only a UiRect (a group, a window).
  static SceneObject* CreateRect(SceneObject* parent, const std::string& name, Vec2 size = Vec2(100.f));
  // An image filling its parent.
  static SceneObject* CreatePanel(SceneObject* parent, const std::string& name, const Color& color);
  static SceneObject* CreateImage(SceneObject* parent, const std::string& name, const Color& color,
                                  Vec2 size = Vec2(100.f));
  static SceneObject* CreateText(SceneObject* parent, const std::string& name, const std::string& text,
                                 int fontSize = 14, TextAnchor alignment = TextAnchor::MiddleCenter,
                                 Vec2 size = Vec2(160.f, 30.f));
  static SceneObject* CreateButton(SceneObject* parent, const std::string& name, const std::string& label,
                                   std::function<void()> onClick = {});
  static SceneObject* CreateToggle(SceneObject* parent, const std::string& name, const std::string& label,
                                   bool isOn = false);
  static SceneObject* CreateSlider(SceneObject* parent, const std::string& name, float minValue = 0.f,
                                   float maxValue = 1.f, float value = 0.f);
  static SceneObject* CreateInputField(SceneObject* parent, const std::string& name,
                                       const std::string& placeholder = "");
  // A vertical scroll view whose "Viewport/Content" stacks rows (VerticalLayoutGroup fitting its height).
  static SceneObject* CreateScrollView(SceneObject* parent, const std::string& name, Vec2 size = Vec2(200.f));
};

}  // namespace engine::ui
