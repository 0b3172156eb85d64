/*
 * Builds controls by creating objects, adding components and pointing the control at its parts.
 * Parts are created in drawing order, since later siblings are drawn over earlier ones. A
 * control's state is set last, once the parts that show it are assigned. Callers get the root
 * object and reach the parts through it or through the control's component.
 */
#include "platform/ui/default_controls.h"

#include "platform/scene/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/scroll_rect.h"
#include "platform/ui/slider.h"
#include "platform/ui/toggle.h"

namespace engine::ui {
namespace {
const Color kControl{1.f, 1.f, 1.f, 1.f};
const Color kLabel{0.196f, 0.196f, 0.196f, 1.f};
const Color kPlaceholder{0.196f, 0.196f, 0.196f, 0.5f};
const Color kFill{0.35f, 0.6f, 0.95f, 1.f};

// Leaves the object without a UiRect; each caller adds and sizes one.
SceneObject* Child(SceneObject* parent, const std::string& name) {
  SceneObject* o = SceneObject::Create(name, parent);
  o->layer = kUiLayer;
  return o;
}

Image* AddImage(SceneObject* o, const Color& c) {
  auto* img = o->AddComponent<Image>();
  img->color = c;
  return img;
}

Text* AddText(SceneObject* o, const std::string& s, int size, TextAnchor a, const Color& c) {
  auto* t = o->AddComponent<Text>();
  t->text = s;
  t->fontSize = size;
  t->alignment = a;
  t->color = c;
  return t;
}
}  // namespace

SceneObject* DefaultControls::CreateCanvas(const std::string& name, int sortingOrder, Vec2 referenceResolution,
                                           float matchWidthOrHeight) {
  // Has no parent, so it cannot go through Child and sets the layer itself.
  SceneObject* o = SceneObject::Create(name);
  o->layer = kUiLayer;
  // RootRect reads this size and pivot only if the canvas is switched to WorldSpace; an overlay
  // takes its size from the screen.
  o->AddComponent<UiRect>();
  auto* c = o->AddComponent<Canvas>();
  c->sortingOrder = sortingOrder;
  c->referenceResolution = referenceResolution;
  c->matchWidthOrHeight = matchWidthOrHeight;
  return o;
}

SceneObject* DefaultControls::CreateRect(SceneObject* parent, const std::string& name, Vec2 size) {
  SceneObject* o = Child(parent, name);
  o->AddComponent<UiRect>()->sizeDelta = size;
  return o;
}

SceneObject* DefaultControls::CreatePanel(SceneObject* parent, const std::string& name, const Color& color) {
  SceneObject* o = Child(parent, name);
  o->AddComponent<UiRect>()->Stretch();
  AddImage(o, color);
  return o;
}

SceneObject* DefaultControls::CreateImage(SceneObject* parent, const std::string& name, const Color& color, Vec2 size) {
  SceneObject* o = CreateRect(parent, name, size);
  AddImage(o, color);
  return o;
}

SceneObject* DefaultControls::CreateText(SceneObject* parent, const std::string& name, const std::string& text,
                                         int fontSize, TextAnchor alignment, Vec2 size) {
  SceneObject* o = CreateRect(parent, name, size);
  AddText(o, text, fontSize, alignment, kLabel);
  return o;
}

SceneObject* DefaultControls::CreateButton(SceneObject* parent, const std::string& name, const std::string& label,
                                           std::function<void()> onClick) {
  SceneObject* o = CreateRect(parent, name, Vec2(160.f, 30.f));
  AddImage(o, kControl);
  auto* b = o->AddComponent<Button>();
  // An empty function is not subscribed, since calling one would throw when the button is clicked.
  if (onClick) b->onClick.Subscribe(std::move(onClick));
  SceneObject* t = Child(o, "Text");
  // The label fills the button, so its text stays centred when the caller resizes the root.
  t->AddComponent<UiRect>()->Stretch();
  AddText(t, label, 14, TextAnchor::MiddleCenter, kLabel);
  return o;
}

SceneObject* DefaultControls::CreateToggle(SceneObject* parent, const std::string& name, const std::string& label,
                                           bool isOn) {
  SceneObject* o = CreateRect(parent, name, Vec2(160.f, 20.f));
  auto* toggle = o->AddComponent<Toggle>();
  SceneObject* bg = Child(o, "Background");
  // A 20-unit box held to the left edge at mid-height, so widening the toggle leaves it in place.
  bg->AddComponent<UiRect>()->Place(Vec2(0.f, 0.5f), Vec2(0.f, 0.5f), Vec2(0.f), Vec2(20.f));
  toggle->targetGraphic = AddImage(bg, kControl);
  SceneObject* check = Child(bg, "Checkmark");
  // Inset by 4 on each side: a 12-unit mark in the 20-unit box.
  check->AddComponent<UiRect>()->Stretch(Vec2(4.f), Vec2(4.f));
  toggle->graphic = AddImage(check, kFill);
  SceneObject* l = Child(o, "Label");
  // Starts 6 units past the box and takes the rest, 134 of the default 160.
  l->AddComponent<UiRect>()->Stretch(Vec2(26.f, 0.f), Vec2(0.f));
  // Pressing the label flips the toggle too.
  AddText(l, label, 14, TextAnchor::MiddleLeft, kLabel)->raycastTarget = true;
  // Set last, when `graphic` already points at the checkmark.
  toggle->SetIsOn(isOn, false);
  return o;
}

SceneObject* DefaultControls::CreateSlider(SceneObject* parent, const std::string& name, float minValue, float maxValue,
                                           float value) {
  SceneObject* o = CreateRect(parent, name, Vec2(160.f, 20.f));
  SceneObject* bg = Child(o, "Background");
  // Insets of 5 above and below leave a bar 10 high in the 20-high slider.
  bg->AddComponent<UiRect>()->Stretch(Vec2(0.f, 5.f), Vec2(0.f, 5.f));
  AddImage(bg, Color(0.8f, 0.8f, 0.8f, 1.f));
  // The fill gets a parent with the bar's rectangle, so it is measured against the bar and not the
  // whole slider.
  SceneObject* area = Child(o, "Fill Area");
  area->AddComponent<UiRect>()->Stretch(Vec2(0.f, 5.f), Vec2(0.f, 5.f));
  SceneObject* fill = Child(area, "Fill");
  auto* fillRect = fill->AddComponent<UiRect>();
  fillRect->Stretch();
  AddImage(fill, kFill);
  SceneObject* handle = Child(o, "Handle");
  auto* handleRect = handle->AddComponent<UiRect>();
  // Both anchors share one x and span the full height, so in `sizeDelta` 20 is the actual width
  // and 0 adds nothing to the height.
  handleRect->SetAnchors(Vec2(0.f, 0.f), Vec2(0.f, 1.f));
  handleRect->sizeDelta = Vec2(20.f, 0.f);
  auto* slider = o->AddComponent<Slider>();
  slider->targetGraphic = AddImage(handle, kControl);
  slider->fillRect = fillRect;
  slider->handleRect = handleRect;
  slider->minValue = minValue;
  slider->maxValue = maxValue;
  // The range and both rects come first, as the value has a position only between `minValue` and
  // `maxValue`.
  slider->SetValue(value, false);
  return o;
}

SceneObject* DefaultControls::CreateInputField(SceneObject* parent, const std::string& name,
                                               const std::string& placeholder) {
  SceneObject* o = CreateRect(parent, name, Vec2(160.f, 30.f));
  AddImage(o, kControl);
  auto* field = o->AddComponent<InputField>();
  SceneObject* ph = Child(o, "Placeholder");
  // Placeholder and text share the same insets, so typed text starts where the placeholder did:
  // 144 by 22 in the default 160 by 30.
  ph->AddComponent<UiRect>()->Stretch(Vec2(8.f, 4.f), Vec2(8.f, 4.f));
  field->placeholder = AddText(ph, placeholder, 14, TextAnchor::MiddleLeft, kPlaceholder);
  SceneObject* t = Child(o, "Text");
  t->AddComponent<UiRect>()->Stretch(Vec2(8.f, 4.f), Vec2(8.f, 4.f));
  Text* text = AddText(t, "", 14, TextAnchor::MiddleLeft, kLabel);
  // Typed text stays on one line instead of breaking at the field's width.
  text->wrap = false;
  field->textComponent = text;
  return o;
}

SceneObject* DefaultControls::CreateScrollView(SceneObject* parent, const std::string& name, Vec2 size) {
  SceneObject* o = CreateRect(parent, name, size);
  AddImage(o, Color(1.f, 1.f, 1.f, 0.4f));
  auto* scroll = o->AddComponent<ScrollRect>();
  SceneObject* viewport = Child(o, "Viewport");
  auto* viewRect = viewport->AddComponent<UiRect>();
  viewRect->Stretch();
  viewport->AddComponent<RectMask>();
  // Invisible, but hit by pointers, so drags between rows scroll.
  AddImage(viewport, Color::Clear());
  SceneObject* content = Child(viewport, "Content");
  auto* contentRect = content->AddComponent<UiRect>();
  // Anchors and pivot on the top edge hang the content from the top of the viewport: as its height
  // grows it extends downwards, and the first row stays put.
  contentRect->SetAnchors(Vec2(0.f, 1.f), Vec2(1.f, 1.f));
  contentRect->pivot = Vec2(0.5f, 1.f);
  // Across, zero means exactly as wide as the viewport; the height starts at 0 and comes from the
  // layout group below.
  contentRect->sizeDelta = Vec2(0.f);
  contentRect->anchoredPosition = Vec2(0.f);
  content->AddComponent<VerticalLayoutGroup>()->fitHeight = true;
  scroll->viewport = viewRect;
  scroll->content = contentRect;
  return o;
}

}  // namespace engine::ui
