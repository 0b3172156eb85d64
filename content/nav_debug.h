#pragma once
// `--nav-debug`: every map scene, from now on, shows its navigation mesh and
// three test agents walking between its spawn points.

namespace content {

void EnableNavDebug();

}  // namespace content
