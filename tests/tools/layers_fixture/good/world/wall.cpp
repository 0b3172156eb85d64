#include "world/wall.h"

#include "netgame/room.h"
// #include "content/scene.h" is not here.
