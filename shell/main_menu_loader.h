#pragma once
// Leads from the scene it is placed in to the main menu (build scene 0).
#include "platform/scene/component.h"

class MainMenuLoader : public engine::Component {
 public:
  void Start() override;
};
