#include "content/scene.h"
#include "platform/core/clock.h"
