#pragma once
// DynamicStructure: on a structure, or on an object that carries several
// (a vehicle). It registers its own structure when it wakes and rebuilds the
// navigation mesh of its surface after re-meshes: the rebuild trails them, so
// every re-mesh of one physics step is reflected by the one rebuild at the
// next step.
#include "platform/scene/component.h"

class DynamicStructure : public engine::Component {
 public:
  // The structures under it get no level-of-detail group.
  bool IgnoreLod = false;

  // The object carries a navigation-mesh surface (taken when it wakes).
  bool nmu() const { return nmu_; }
  // A structure under it was re-meshed.
  void OnMeshChange();

  void Awake() override;
  void FixedUpdate() override;

 private:
  bool nmu_ = false;
  // A rebuild is due at the next physics step.
  bool Updated = false;
};
