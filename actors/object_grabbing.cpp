/*
 * Parents a joint object to the view at wake.
 */
#include "actors/object_grabbing.h"

#include "platform/render/camera.h"
#include "platform/scene/scene_object.h"

using namespace engine;

void ObjectGrabbing::Awake() {
  render::Camera* camera = render::Camera::main();
  // With no main camera, the joint gets no parent.
  grabJoint = SceneObject::Create("GrabJoint", camera ? &camera->transform() : nullptr);
}
