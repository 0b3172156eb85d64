/*
 * Fills a menu row from a catalogue entry and hands clicks to the callbacks the menu gave the row;
 * the row itself changes no selection.
 */
#include "world/build_menu_item.h"

#include "platform/render/material.h"
#include "platform/ui/image.h"
#include "platform/ui/raw_image.h"

using namespace engine;

void BuildMenuItem::Setup(BuildItem& bi) {
  item = &bi;
  type = bi.ItemType;
  if (ui::Text* label = Name.get()) label->text = bi.Name;
  if (transform().childCount() == 0) return;
  SceneObject& picture = transform().children().front()->gameObject();
  if (bi.Icon) {
    auto* image = picture.GetComponent<ui::Image>();
    // Added on demand, so a template whose first child lacks the component also works.
    if (!image) image = picture.AddComponent<ui::Image>();
    image->sprite = bi.Icon;
    return;
  }
  auto* raw = picture.GetComponent<ui::RawImage>();
  if (!raw) raw = picture.AddComponent<ui::RawImage>();
  // The material's main texture and colour: what the block looks like when painted with it.
  if (bi.material) {
    raw->texture = bi.material->mainTexture;
    raw->color = bi.material->color;
  }
}

void BuildMenuItem::OnClicked() {
  // A click before Setup, or without a callback, does nothing.
  if (select && item) select(*item);
}

void BuildMenuItem::OnClickedMaterial() {
  if (selectMaterial && item) selectMaterial(*item);
}
