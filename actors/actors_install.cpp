#include "actors/actors_install.h"

void InstallActorsSeams() {
  // Nothing yet: every entry the body asks answers its Demolition default.
}
