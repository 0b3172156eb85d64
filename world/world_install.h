#pragma once
// Fills the world's entries of the seam tables on this peer: map selection, the
// workshop panel and navigation (switched off on clients). Called once, by content's install.
void InstallWorldSeams();
