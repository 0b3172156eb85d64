#pragma once
// Fills the world's entries of the seam tables on this peer: map selection and
// the workshop panel. Called once, by content's install.
void InstallWorldSeams();
