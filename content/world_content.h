#pragma once
// The world's content: the structure materials of the built-in maps and the
// debris effects of plate destruction.
#include <memory>

class StructureMaterials;

namespace content {

// Registers the effect templates "Effects/Debris" and "DebrisHQ".
void InstallWorld();
// This peer's structure materials (made on first use). Rows only grow at the
// end: maps name their materials by these rows.
std::shared_ptr<StructureMaterials> StructureMaterialsAsset();

}  // namespace content
