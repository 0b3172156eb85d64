#include "content/scene.h"
#include "common/record.h"
