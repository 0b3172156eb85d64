#pragma once
// Planted: the engine reaches into the game and into common.
#include "platform/core/ticks.h"
#include "world/wall.h"
#include "common/record.h"
