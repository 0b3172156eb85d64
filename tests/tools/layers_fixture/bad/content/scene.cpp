#include "content/scene.h"
// Planted: content knowing the executables.
#include "app/window.h"
