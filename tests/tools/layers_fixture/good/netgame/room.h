#pragma once
#include "world/plate.h"
