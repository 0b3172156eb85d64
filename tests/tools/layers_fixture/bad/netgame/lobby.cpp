#include "netgame/lobby.h"
#include "netgame/room.h"
