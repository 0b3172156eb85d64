/*
 * Shows one match setting as a row and lets the player step through its options. A step runs from
 * a button through SelectNext or SelectPrevious, which keep it in range, to Select, which redraws
 * the row with Setup and then tells the listener. Setup finds the two buttons by child position,
 * so BuildTemplate must keep creating the children in this order.
 */
#include "netgame/lobby_setting_button.h"

#include "platform/scene/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/ui_rect.h"
#include "shell/language_manager.h"

using namespace engine;
using namespace engine::ui;

void LobbySettingButton::Setup(const LobbySetting& l) {
  // Select passes ls itself, so this can be a self-assignment, which the string and vector members
  // allow.
  ls = l;
  if (SettingName) SettingName->text = LanguageManager::GetLocalizedString(l.SettingName);
  // A choice from a peer or a stored file may lie outside the options.
  const bool known = l.Choice >= 0 && size_t(l.Choice) < l.Choices.size();
  // With two options, choice 1 shows the second one; choice 2 or -1 shows a blank text while ls
  // keeps the number.
  if (Selected) Selected->text = known ? l.Choices[size_t(l.Choice)] : std::string();
  if (Description) Description->text = LanguageManager::GetLocalizedString(l.Description);
  const bool controls = !editable || editable();
  if (transform().childCount() > 1) {
    Transform& selector = *transform().GetChild(1);
    // Child 1, the chosen option, stays visible when the controls are hidden.
    for (int i : {0, 2})
      if (i < selector.childCount()) selector.GetChild(i)->gameObject().SetActive(controls);
  }
}

void LobbySettingButton::Select(int step) {
  ls.Choice += step;
  Setup(ls);
  if (onChosen) onChosen(ls);
}

void LobbySettingButton::SelectNext() {
  // The size is made signed before the subtraction: with no options the limit is -1 and nothing is
  // selected, where an unsigned 0 - 1 would wrap to a huge limit.
  if (ls.Choice < int32_t(ls.Choices.size()) - 1) Select(1);
}

void LobbySettingButton::SelectPrevious() {
  if (ls.Choice > 0) Select(-1);
}

void LobbySettingButton::BuildTemplate(SceneObject& root) {
  root.layer = kUiLayer;
  root.AddComponent<UiRect>()->sizeDelta = Vec2(620.f, 64.f);
  root.AddComponent<Image>()->color = Color(1.f, 1.f, 1.f, 0.12f);
  auto* row = root.AddComponent<LobbySettingButton>();
  Ref<LobbySettingButton> self(row);

  SceneObject* name = DefaultControls::CreateText(&root, "SettingName", "", 20, TextAnchor::MiddleLeft);
  name->GetComponent<UiRect>()->Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(12.f, -4.f), Vec2(300.f, 34.f));
  row->SettingName = name->GetComponent<Text>();

  SceneObject* selector = DefaultControls::CreateRect(&root, "Selector", Vec2(260.f, 40.f));
  selector->GetComponent<UiRect>()->Place(Vec2(1.f, 0.5f), Vec2(1.f, 0.5f), Vec2(-12.f, 0.f), Vec2(260.f, 40.f));
  SceneObject* previous = DefaultControls::CreateButton(selector, "Previous", "<", [self] {
    if (self) self->SelectPrevious();
  });
  previous->GetComponent<UiRect>()->Place(Vec2(0.f, 0.5f), Vec2(0.f, 0.5f), Vec2(0.f), Vec2(40.f, 40.f));
  SceneObject* selected = DefaultControls::CreateText(selector, "Selected", "", 20, TextAnchor::MiddleCenter);
  // 44 is a button's width of 40 plus a gap of 4.
  selected->GetComponent<UiRect>()->Stretch(Vec2(44.f, 0.f), Vec2(44.f, 0.f));
  row->Selected = selected->GetComponent<Text>();
  SceneObject* next = DefaultControls::CreateButton(selector, "Next", ">", [self] {
    if (self) self->SelectNext();
  });
  next->GetComponent<UiRect>()->Place(Vec2(1.f, 0.5f), Vec2(1.f, 0.5f), Vec2(0.f), Vec2(40.f, 40.f));

  SceneObject* description = DefaultControls::CreateText(&root, "Description", "", 13, TextAnchor::UpperLeft);
  description->GetComponent<UiRect>()->Place(Vec2(0.f, 0.f), Vec2(0.f, 0.f), Vec2(12.f, 4.f), Vec2(330.f, 26.f));
  row->Description = description->GetComponent<Text>();
}
