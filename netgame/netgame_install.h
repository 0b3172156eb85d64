#pragma once
// Fills the networked game's entries of the seam tables on this peer: the
// player record's write-backs, the late joiner's synchronisation, and what
// the world asks of the central object and the match settings. Called once, by content's install.
void InstallNetgameSeams();
