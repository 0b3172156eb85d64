#include "voxel/model.h"
// Planted: closes shell -> world -> voxel -> shell across folders.
#include "shell/menu.h"
