#pragma once
// Slider: a value between minValue and maxValue, set by pressing and
// dragging along its rectangle from left to right. `fillRect` is stretched
// from the left up to the value and `handleRect` sits at it.
#include "platform/core/event.h"
#include "platform/ui/selectable.h"

namespace engine::ui {

class UiRect;

class Slider : public Selectable, public DragHandler {
 public:
  float minValue = 0.f;
  float maxValue = 1.f;
  bool wholeNumbers = false;
  Ref<UiRect> fillRect;
  Ref<UiRect> handleRect;
  Event<float> onValueChanged;

  float value() const { return value_; }
  float normalizedValue() const;
  // Clamps (and rounds with wholeNumbers); raises onValueChanged when the
  // value changes and `notify` is set.
  void SetValue(float value, bool notify = true);
  void SetNormalizedValue(float t, bool notify = true);

  void Start() override;
  void OnPointerDown(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;
  bool UseDragThreshold() const override { return false; }

 private:
  void FollowPointer(Vec2 screen);
  void UpdateVisuals();
  float value_ = 0.f;
};

}  // namespace engine::ui
