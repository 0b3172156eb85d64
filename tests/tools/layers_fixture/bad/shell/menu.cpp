#include "shell/menu.h"
#include "world/map.h"
