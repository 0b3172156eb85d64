#pragma once
#include "content/scene.h"
