#pragma once
#include "shell/menu.h"
#include "world/wall.h"
