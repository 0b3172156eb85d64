#pragma once
// The player-name field: shows the stored name and stores every change of
// 3 to 12 characters, telling the player when a name is too short or long.
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/ui/input_field.h"
#include "platform/ui/text.h"

class PlayerNameField : public engine::Component {
 public:
  static constexpr size_t kMinLength = 3;
  static constexpr size_t kMaxLength = 12;

  // Set with the template.
  engine::Ref<engine::ui::InputField> field;
  engine::Ref<engine::ui::Text> ErrorMsg;

  // Bound to the field's change event.
  void OnChanged();

  void Awake() override;
  void OnEnable() override;
};
