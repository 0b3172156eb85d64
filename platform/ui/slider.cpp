/*
 * Pointer positions become a fraction of the slider's width, then a value through SetValue, which
 * clamps it, moves the visuals and raises the event. Start places the visuals for the initial
 * value, since SetValue skips an unchanged one.
 */
#include "platform/ui/slider.h"

#include <cmath>

#include "platform/ui/ui_rect.h"

namespace engine::ui {

float Slider::normalizedValue() const {
  return maxValue == minValue ? 0.f : Clamp01((value_ - minValue) / (maxValue - minValue));
}

void Slider::SetValue(float v, bool notify) {
  // The limits may be given in reverse order. With minValue 10 and maxValue 0, a fraction of 0.25
  // still gives 7.5.
  const float lo = std::fmin(minValue, maxValue), hi = std::fmax(minValue, maxValue);
  v = Clamp(std::isfinite(v) ? v : lo, lo, hi);
  if (wholeNumbers) v = Round(v);
  if (v == value_) return;
  value_ = v;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(value_);
}

void Slider::SetNormalizedValue(float t, bool notify) {
  SetValue(LerpUnclamped(minValue, maxValue, Clamp01(t)), notify);
}

void Slider::UpdateVisuals() {
  const float t = normalizedValue();
  if (UiRect* f = fillRect.get()) {
    f->anchorMin.x = 0.f;
    f->anchorMax.x = t;
  }
  if (UiRect* h = handleRect.get()) h->anchorMin.x = h->anchorMax.x = t;
}

void Slider::Start() {
  UpdateVisuals();
}

void Slider::FollowPointer(Vec2 screen) {
  if (!IsInteractable()) return;
  const UiRect* r = GetComponent<UiRect>();
  Vec2 local;
  if (!r || !r->ScreenToLocal(screen, local)) return;
  const Rect own = r->rect();
  if (own.width() <= 0.f) return;
  // Local x is measured from the pivot. With a width of 200 and a centred pivot, own.min.x is
  // -100, so local x 50 gives 150 / 200 = 0.75.
  SetNormalizedValue((local.x - own.min.x) / own.width());
}

void Slider::OnPointerDown(const PointerEventData& e) {
  Selectable::OnPointerDown(e);
  FollowPointer(e.position);
}

void Slider::OnDrag(const PointerEventData& e) {
  FollowPointer(e.position);
}

}  // namespace engine::ui
