#include "shell/shell_install.h"

#include "common/game_seams.h"
#include "shell/localized_text.h"
#include "shell/main_menu.h"
#include "world/world_seams.h"

void InstallShellSeams() {
  Seams().languageChanged += [] { LocalizedText::LocalizeAll(); };
  WorldSeams::Get().showMenu.Install([] {
    if (MainMenu* menu = MainMenu::instance.get()) menu->ShowMenu();
  });
}
