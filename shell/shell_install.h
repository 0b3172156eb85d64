#pragma once
// Fills the shell's entries of the seam tables on this peer: labels follow
// the language and the settings screen rebuilds its rows with it, the menu's
// button opens the settings, the world can show the main menu again. Called
// once, by content's install.
void InstallShellSeams();
