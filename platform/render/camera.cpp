/*
 * Turns the object's pose, the lens fields and the target's size into matrices, screen positions
 * and rays, and finds the main camera. The values are worked out anew on each call, so they follow
 * a moved object or a resized target without an update step. OnEnable puts the camera in the
 * render world's list, which main() then searches.
 */
#include "platform/render/camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/render_texture.h"
#include "platform/render/render_world.h"
#include "platform/render/screen.h"
#include "platform/scene/scene_object.h"

namespace engine::render {

Camera* Camera::main() {
  RenderWorld* w = RenderWorld::Find();
  if (!w) return nullptr;
  for (Camera* c : w->cameras())
    if (c->isActiveAndEnabled() && c->CompareTag("MainCamera")) return c;
  return nullptr;
}

int Camera::pixelWidth() const {
  return targetTexture ? targetTexture->width() : Screen::width();
}
int Camera::pixelHeight() const {
  return targetTexture ? targetTexture->height() : Screen::height();
}
float Camera::aspect() const {
  // The height counts as at least 1, so an empty target does not divide by zero.
  return float(pixelWidth()) / float(std::max(pixelHeight(), 1));
}

Mat4 Camera::viewMatrix() const {
  // The world is left-handed (z forward); GL's eye space looks down -z.
  const Mat4 world = TRS(transform().position(), transform().rotation(), Vec3(1.f));
  // A point 5 units ahead has z = 5 in the camera's frame and -5 after the flip.
  return glm::scale(Mat4(1.f), Vec3(1.f, 1.f, -1.f)) * glm::inverse(world);
}

Mat4 Camera::projectionMatrix() const {
  return glm::perspective(fieldOfView * kDeg2Rad, aspect(), nearClipPlane, farClipPlane);
}

Vec3 Camera::WorldToScreenPoint(const Vec3& world) const {
  const Vec4 eye = viewMatrix() * Vec4(world, 1.f);
  const Vec4 clip = projectionMatrix() * eye;
  const float w = clip.w != 0.f ? clip.w : 1e-6f;
  const Vec2 ndc(clip.x / w, clip.y / w);
  return Vec3((ndc.x * 0.5f + 0.5f) * float(pixelWidth()), (ndc.y * 0.5f + 0.5f) * float(pixelHeight()), -eye.z);
}

Ray Camera::ScreenPointToRay(Vec2 screen) const {
  const Vec2 ndc(screen.x / float(pixelWidth()) * 2.f - 1.f, screen.y / float(pixelHeight()) * 2.f - 1.f);
  const float t = std::tan(fieldOfView * kDeg2Rad * 0.5f);
  // t is half the view's height at distance 1: about 0.577 for 60 degrees, so the middle of the
  // top edge gives (0, 0.577, 1).
  const Vec3 local(ndc.x * t * aspect(), ndc.y * t, 1.f);
  Ray r;
  r.origin = transform().position();
  r.direction = SafeNormalize(transform().rotation() * local);
  return r;
}

void Camera::OnEnable() {
  RenderWorld::Get().Add(this);
}
void Camera::OnDisable() {
  if (RenderWorld* w = RenderWorld::Find()) w->Remove(this);
}

}  // namespace engine::render
