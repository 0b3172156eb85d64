#pragma once
// The Deathmatch weapon picker's two rows on the button panel's picker
// window, their name lists and defaults, and the row template
// "Ui/WeaponSelectionUI" (icon, name, selection outline).
namespace engine {
class SceneObject;
}

namespace content {

// Headings, the two row parents and the picker component on `window` (which
// stays inactive until the first death).
void BuildWeaponPicker(engine::SceneObject& window);
void InstallWeaponPicker();

}  // namespace content
