#include "netgame/room.h"
#include "platform/core/ticks.h"
