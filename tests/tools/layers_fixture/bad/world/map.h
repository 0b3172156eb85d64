#pragma once
#include "voxel/model.h"
