#pragma once
#include "ticks.h"
/* The engine knows nothing of the game: no
#include "world/wall.h"
*/
