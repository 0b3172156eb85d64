#include "netgame/room.h"
// Planted: lobby and room include each other.
#include "netgame/lobby.h"
