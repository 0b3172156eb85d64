#pragma once
// WorkshopUi: the workshop panel of the main menu (its first child). This
// build has no workshop: the panel only opens and closes.
#include "platform/scene/component.h"
#include "platform/scene/object.h"

class WorkshopUi : public engine::Component {
 public:
  static constinit thread_local engine::Ref<WorkshopUi> instance;

  void ToggleUi();

  void Awake() override;
};
