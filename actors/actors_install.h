#pragma once
// Fills the actors' entries of the seam tables on this peer. Called once, by
// content's install. The body asks its table (actors/actor_seams.h) and
// nothing of the actors answers yet: the avatar, the button panel, the weapon
// controller and the inventory install their answers here as they come.
void InstallActorsSeams();
