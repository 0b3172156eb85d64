#pragma once
// Registers the game's scenes and templates on the current peer.
namespace content {
void Install();
}
