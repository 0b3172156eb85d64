#pragma once
#include "platform/core/clock.h"
// Planted: a shared record that knows a game folder.
#include "world/wall.h"
