#pragma once
// Fills the shell's entries of the seam tables on this peer: labels follow
// the language, the world can show the main menu again. Called once, by
// content's install.
void InstallShellSeams();
