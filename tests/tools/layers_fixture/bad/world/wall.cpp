#include "world/wall.h"

// Planted: the game reaching up into what is built from it.
#include "content/scene.h"
#include "app/window.h"
