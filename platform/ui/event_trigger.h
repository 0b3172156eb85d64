#pragma once
// EventTrigger: press, release and click of an object as events, for screens
// built in code (a fire button: down starts shooting, up stops).
#include "platform/core/event.h"
#include "platform/scene/component.h"
#include "platform/ui/pointer_event.h"

namespace engine::ui {

class EventTrigger : public Component, public PointerDownHandler, public PointerUpHandler, public PointerClickHandler {
 public:
  Event<const PointerEventData&> onPointerDown;
  Event<const PointerEventData&> onPointerUp;
  Event<const PointerEventData&> onPointerClick;

  void OnPointerDown(const PointerEventData& e) override { onPointerDown.Invoke(e); }
  void OnPointerUp(const PointerEventData& e) override { onPointerUp.Invoke(e); }
  void OnPointerClick(const PointerEventData& e) override { onPointerClick.Invoke(e); }
};

}  // namespace engine::ui
