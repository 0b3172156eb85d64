#pragma once
// TouchFieldPasstrough: on a button over the look area, hands the button's
// touches on to the look area too, so a look drag may start on the button.
#include <optional>

#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/ui/pointer_event.h"

class FixedTouchField;

class TouchFieldPasstrough : public engine::Component,
                             public engine::ui::PointerDownHandler,
                             public engine::ui::PointerUpHandler {
 public:
  // The look area to feed; set with the scene.
  engine::Ref<FixedTouchField> touchfield;
  // The press handed on and not yet released.
  std::optional<engine::ui::PointerEventData> cache;

  void OnPointerDown(const engine::ui::PointerEventData& e) override;
  void OnPointerUp(const engine::ui::PointerEventData& e) override;
  // A button hidden mid-drag gets no release: release the look finger now.
  void OnDisable() override;
};
