/*
 * Connects the settings screen, the labels and the main menu to the seam tables, so that other
 * parts reach them without naming their classes. Apart from the label update, a handler looks up
 * the current instance when it is called, so it follows scene changes and does nothing where none
 * exists.
 */
#include "shell/shell_install.h"

#include "common/game_seams.h"
#include "shell/localized_text.h"
#include "shell/main_menu.h"
#include "shell/settings_manager.h"
#include "world/world_seams.h"

void InstallShellSeams() {
  // The rows first, as they are rebuilt in the new language, then every label.
  Seams().languageChanged += [] {
    if (SettingsManager* settings = SettingsManager::instance.get()) settings->ReloadSettings();
  };
  Seams().languageChanged += [] { LocalizedText::LocalizeAll(); };
  Seams().openSettings.Install([] {
    if (SettingsManager* settings = SettingsManager::instance.get()) settings->OpenSettings();
  });
  WorldSeams::Get().showMenu.Install([] {
    if (MainMenu* menu = MainMenu::instance.get()) menu->ShowMenu();
  });
  WorldSeams::Get().hideMenu.Install([] {
    if (MainMenu* menu = MainMenu::instance.get()) menu->HideMenu();
  });
  WorldSeams::Get().openBuildingMode.Install([] {
    if (MainMenu* menu = MainMenu::instance.get()) menu->OpenBuildingMode();
  });
}
