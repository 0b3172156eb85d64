#pragma once
// The game screen's statistics table: its "Players" button, the panel with a
// close control, and the row template "Ui/PlayerStats".
namespace engine {
class SceneObject;
}

namespace content {

// The button and the hidden panel on the game screen's canvas.
void BuildStatisticsPanel(engine::SceneObject* canvas);
void InstallPlayerStats();

}  // namespace content
