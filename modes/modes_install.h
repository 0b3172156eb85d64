#pragma once
// The game modes' plug-in points on the current peer: called once per peer by
// content's install. The rules a game scene's manager answers are installed by
// that manager while it lives.
void InstallModesSeams();
