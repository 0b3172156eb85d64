#pragma once
#include "world/wall.h"
