#include "wall_support.h"
#include "content/scene.h"
