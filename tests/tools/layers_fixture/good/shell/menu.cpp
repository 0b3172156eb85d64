#include "shell/menu.h"
#include "netgame/room.h"
#include "world/wall.h"
