#pragma once
// MapIconSelection: one row of the map list (a copy of the template
// "Ui/Map"): the map's icon as its first child, its name, and the workshop
// badge. Pressing the row hands its map to whoever made the row.
#include <functional>
#include <memory>

#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"
#include "world/map.h"

class MapIconSelection : public engine::Component {
 public:
  std::shared_ptr<Map> mapRef;
  // Set with the template.
  engine::Ref<engine::SceneObject> workshopIcon;
  // What selecting the row does with its map (set by the list that made it).
  std::function<void(const std::shared_ptr<Map>&)> onSelected;

  void SetupInstance(const std::shared_ptr<Map>& map);
  void OnMapSelected();

  // The template "Ui/Map".
  static void BuildTemplate(engine::SceneObject& root);
};
