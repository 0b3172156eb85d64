// Meshes, cameras, particles and render targets without a window.
#include "platform/render/mesh.h"

#include <gtest/gtest.h>

#include "platform/render/camera.h"
#include "platform/render/lod_group.h"
#include "platform/render/particle_system.h"
#include "platform/render/render_texture.h"
#include "platform/render/render_world.h"
#include "platform/render/renderer.h"
#include "platform/render/screen.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"

using namespace engine;
using namespace engine::render;

namespace {
// Runs the render classes with no window, at 0.1 s a frame, so ten frames make one second in the
// particle tests. The options are filled in by a lambda because the runtime needs them at
// construction.
class NoWindow : public ::testing::Test {
 protected:
  NoWindow()
      : runtime([] {
          RuntimeOptions o;
          o.fixedFrameTime = 0.1f;
          return o;
        }()) {}
  Runtime runtime;
};
}  // namespace

TEST_F(NoWindow, DataEditedInPlaceKeepsBoundsAndVersionCurrent) {
  // Works on a copy, so edits don't reach the cube that Mesh::Cube() hands out.
  Mesh m(*Mesh::Cube());
  const uint64_t version = m.version();
  // Taken before the edit so that the address can show whether the vertices were changed in place.
  const Vec3* storage = m.vertices().data();
  m.EditData([](Mesh::Data& d) {
    for (Vec3& p : d.vertices) p = p * 2.f + Vec3(10.f, 0.f, 0.f);
    d.normals[0] = Vec3(0.f, 1.f, 0.f);
    d.uv[0] = Vec2(0.5f);
    // Six indices are the two triangles of one face.
    d.subMeshes[0].resize(6);  // the first face only
  });
  EXPECT_EQ(m.vertices().data(), storage);  // no copy
  EXPECT_GT(m.version(), version);          // the GPU copy follows
  EXPECT_EQ(m.bounds().center, Vec3(10.f, 0.f, 0.f));
  // The unit cube reaches 0.5 each way; doubled and moved it spans 9 to 11 in x. The bounds must
  // follow without a separate recalculation call.
  EXPECT_EQ(m.bounds().size(), Vec3(2.f));
  EXPECT_EQ(m.normals()[0], Vec3(0.f, 1.f, 0.f));
  EXPECT_EQ(m.uv()[0], Vec2(0.5f));
  EXPECT_EQ(m.GetIndices(0).size(), 6u);
  m.EditData([](Mesh::Data& d) { d.subMeshes.clear(); });
  EXPECT_EQ(m.subMeshCount(), 1);  // a mesh always has a sub-mesh
}

TEST_F(NoWindow, CubeFacesPointOutward) {
  Mesh m(*Mesh::Cube());
  // A copy, needed because the next call overwrites the mesh's normals.
  const auto normals = m.normals();
  m.RecalculateNormals();  // from the winding: clockwise fronts
  // Four vertices for each of six faces: corners are not shared, so every face keeps a flat normal
  // of its own.
  ASSERT_EQ(m.normals().size(), 24u);
  for (size_t i = 0; i < normals.size(); ++i) {
    EXPECT_NEAR(glm::dot(m.normals()[i], normals[i]), 1.f, 1e-5f) << i;
    // The cube is centred on the origin, so a vertex's position itself points outward and can be
    // compared with the normal.
    EXPECT_GT(glm::dot(normals[i], m.vertices()[i]), 0.f) << i;  // outward
  }
  EXPECT_EQ(m.bounds().size(), Vec3(1.f));
}

TEST_F(NoWindow, TrianglesAndIndexFormatsAreChecked) {
  Mesh m;
  m.SetVertices({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  std::string error;
  // Three vertices allow indices 0 to 2, so 3 is refused; the next call fails because two indices
  // make no triangle. Neither may leave anything behind in the mesh.
  EXPECT_FALSE(m.SetTriangles({0, 1, 3}, 0, &error));
  EXPECT_NE(error.find("out of range"), std::string::npos);
  EXPECT_FALSE(m.SetTriangles({0, 1}, 0, &error));
  EXPECT_TRUE(m.GetIndices().empty());
  // Writing to sub-mesh 1 of a mesh that has only sub-mesh 0 adds it.
  EXPECT_TRUE(m.SetTriangles({0, 1, 2}, 1));
  EXPECT_EQ(m.subMeshCount(), 2);

  Mesh big;
  big.SetVertices(std::vector<Vec3>(70000, Vec3(0.f)));
  // 16 bits can address 65,536 vertices, fewer than the 70,000 here.
  EXPECT_FALSE(big.SetIndexFormat(IndexFormat::UInt16, &error));
  EXPECT_TRUE(big.SetIndexFormat(IndexFormat::UInt32));
  // A 16-bit mesh given more vertices still takes no index 16 bits cannot hold.
  Mesh grown;
  ASSERT_TRUE(grown.SetIndexFormat(IndexFormat::UInt16));
  grown.SetVertices(std::vector<Vec3>(70000, Vec3(0.f)));
  EXPECT_TRUE(grown.SetTriangles({0, 1, 65535}));
  EXPECT_FALSE(grown.SetTriangles({0, 1, 65536}, 0, &error));
  EXPECT_NE(error.find("16-bit"), std::string::npos);
  // The refused call has kept the earlier triangles.
  EXPECT_EQ(grown.GetIndices(), (std::vector<uint32_t>{0, 1, 65535}));
  // Combining past what 16-bit indices hold fails and leaves the mesh as it was.
  Mesh small(*Mesh::Cube());
  ASSERT_TRUE(small.SetIndexFormat(IndexFormat::UInt16));
  // 3000 cubes of 24 vertices make 72,000, past the 16-bit range.
  std::vector<CombineInstance> many(3000, CombineInstance{Mesh::Cube(), Mat4(1.f)});
  EXPECT_FALSE(small.CombineMeshes(many, true, &error));
  EXPECT_EQ(small.vertexCount(), 24);
}

TEST_F(NoWindow, CombineMeshesPlacesPartsAndMergesThem) {
  // Two plates of a structure: unit cubes scaled and moved by their matrices.
  Mesh m;
  // The first plate fills y 0 to 1 and the second 1 to 2. A quarter turn about y lays the second
  // one's 2 m width along z, so the joint bounds measure 2 on every axis.
  std::vector<CombineInstance> parts = {
      {Mesh::Cube(), TRS(Vec3(0.f, 0.5f, 0.f), kQuatIdentity, Vec3(2.f, 1.f, 0.1f))},
      {Mesh::Cube(), TRS(Vec3(0.f, 1.5f, 0.f), Euler(0.f, 90.f, 0.f), Vec3(2.f, 1.f, 0.1f))}};
  ASSERT_TRUE(m.CombineMeshes(parts));
  EXPECT_EQ(m.vertexCount(), 48);
  EXPECT_EQ(m.subMeshCount(), 1);
  // Two cubes of 36 indices each.
  EXPECT_EQ(m.GetIndices().size(), 72u);
  EXPECT_NEAR(m.bounds().min().y, 0.f, 1e-5f);
  EXPECT_NEAR(m.bounds().max().y, 2.f, 1e-5f);
  EXPECT_NEAR(m.bounds().size().x, 2.f, 1e-5f);
  EXPECT_NEAR(m.bounds().size().z, 2.f, 1e-5f);  // the turned plate
  // The second part's indices have to be shifted by the first part's 24 vertices and still stay
  // below 48.
  for (uint32_t i : m.GetIndices()) EXPECT_LT(i, 48u);
  // Normals turn with their part and stay unit length.
  EXPECT_NEAR(glm::length(m.normals()[30]), 1.f, 1e-5f);
  // Combining replaces what the mesh held: without merging there is one sub-mesh per part, two in
  // all, not two added to the earlier one.
  ASSERT_TRUE(m.CombineMeshes(parts, false));
  EXPECT_EQ(m.subMeshCount(), 2);
}

TEST_F(NoWindow, CameraMapsWorldAndScreen) {
  // Fixes the middle of the screen at (100, 50), which the point straight ahead must map to.
  render::Screen::SetResolution(200, 100, false);
  SceneObject* o = SceneObject::Create("Camera");
  o->SetTag("MainCamera");
  auto* cam = o->AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), cam);
  o->transform().SetPosition(Vec3(1.f, 2.f, 3.f));
  o->transform().SetEulerAngles(Vec3(0.f, 90.f, 0.f));  // looking along +x
  const Vec3 ahead = cam->WorldToScreenPoint(Vec3(11.f, 2.f, 3.f));
  EXPECT_NEAR(ahead.x, 100.f, 1e-3f);
  EXPECT_NEAR(ahead.y, 50.f, 1e-3f);
  // z is the distance along the view, here 11 - 1 = 10, and turns negative behind the camera.
  EXPECT_NEAR(ahead.z, 10.f, 1e-4f);
  // Right of the view is -z when looking along +x; up stays up.
  const Vec3 p = cam->WorldToScreenPoint(Vec3(11.f, 3.f, 1.f));
  EXPECT_GT(p.x, 100.f);
  EXPECT_GT(p.y, 50.f);
  // Goes back from the pixel to a ray, which must point at the same world point: (11, 3, 1) less
  // the camera's position is (10, 1, -2).
  const Ray r = cam->ScreenPointToRay(Vec2(p.x, p.y));
  const Vec3 expected = SafeNormalize(Vec3(10.f, 1.f, -2.f));
  EXPECT_NEAR(glm::dot(r.direction, expected), 1.f, 1e-5f);
  EXPECT_LT(cam->WorldToScreenPoint(Vec3(-5.f, 2.f, 3.f)).z, 0.f);  // behind
  o->SetActive(false);
  EXPECT_EQ(Camera::main(), nullptr);
}

TEST_F(NoWindow, RenderTargetReadsBackBlankWithoutAWindow) {
  RenderTexture target(512, 512);
  storage::Image image = target.ReadPixels();
  EXPECT_FALSE(target.rendered());
  EXPECT_EQ(image.width, 512);
  EXPECT_EQ(image.height, 512);
  // Four bytes a pixel. The image has its full size though nothing was drawn, so callers can index
  // it without a special case.
  EXPECT_EQ(image.rgba.size(), 512u * 512u * 4u);
  EXPECT_EQ(image.rgba[0], 0);
}

TEST_F(NoWindow, RenderWorldForgetsWhatIsDisabledOrDestroyed) {
  SceneObject* a = SceneObject::Create("A");
  a->AddComponent<MeshFilter>()->mesh = Mesh::Cube();
  auto* ra = a->AddComponent<MeshRenderer>();
  SceneObject* b = SceneObject::Create("B");
  // Has no mesh filter, yet is listed: enabled renderers count whether or not they have a mesh.
  b->AddComponent<MeshRenderer>();
  EXPECT_EQ(RenderWorld::Get().renderers().size(), 2u);
  ra->SetEnabled(false);
  EXPECT_EQ(RenderWorld::Get().renderers().size(), 1u);
  Destroy(b);
  // Destroying takes effect on the list at once, before any frame runs.
  EXPECT_TRUE(RenderWorld::Get().renderers().empty());
  ra->SetEnabled(true);
  EXPECT_EQ(RenderWorld::Get().renderers(), std::vector<Renderer*>{ra});
  a->transform().SetPosition(Vec3(5.f, 0.f, 0.f));
  a->transform().SetLocalScale(Vec3(2.f));
  // Bounds follow the transform without a frame: the unit cube scaled by 2 and centred at x = 5.
  EXPECT_EQ(ra->bounds().center, Vec3(5.f, 0.f, 0.f));
  EXPECT_EQ(ra->bounds().size(), Vec3(2.f));
}

class ParticleTest : public NoWindow {
 protected:
  // Starts silent: with a rate of 0 and no play on awake, particles come only from what a test
  // sets up or emits itself.
  ParticleSystem* Make() {
    SceneObject* o = SceneObject::Create("Effect");
    auto* ps = o->AddComponent<ParticleSystem>();
    ps->playOnAwake = false;
    ps->startLifetime = 1.f;
    ps->rateOverTime = 0.f;
    return ps;
  }
};

TEST_F(ParticleTest, BurstsEmitAndParticlesDieAfterTheirLifetime) {
  ParticleSystem* ps = Make();
  ps->loop = false;
  ps->duration = 2.f;
  ps->bursts = {ParticleBurst{0.f, 10}, ParticleBurst{0.5f, 5}};
  ps->startColor = Color::Green();
  ps->Play();
  // The burst at time 0 comes out of Play itself, before any frame.
  EXPECT_EQ(ps->particleCount(), 10);
  EXPECT_EQ(ps->particles()[0].color, Color::Green());
  runtime.RunFrames(5);  // 0.5 s
  EXPECT_EQ(ps->particleCount(), 15);
  runtime.RunFrames(6);  // the first burst's particles have lived 1.1 s
  // At 1.1 s the first ten are past their 1 s life, while the five from 0.5 s are only 0.6 s old.
  EXPECT_EQ(ps->particleCount(), 5);
  runtime.RunFrames(10);  // past the non-looping duration and every lifetime
  EXPECT_FALSE(ps->isEmitting());
  EXPECT_FALSE(ps->isPlaying());
  EXPECT_EQ(ps->particleCount(), 0);
}

TEST_F(ParticleTest, RateLoopsAndStopLetsParticlesLiveOn) {
  ParticleSystem* ps = Make();
  ps->rateOverTime = 20.f;
  ps->duration = 0.5f;
  ps->maxParticles = 1000;
  // Far longer than the test runs, so the counts below change only by emission or clearing.
  ps->startLifetime = 10.f;
  ps->Play();
  runtime.RunFrames(10);  // 1 s: two cycles at 20 per second
  EXPECT_EQ(ps->particleCount(), 20);
  EXPECT_TRUE(ps->isEmitting());
  ps->Stop();
  runtime.RunFrames(5);
  // A plain Stop ends emission only; the system still counts as playing while particles live.
  // Stop(true) also clears them.
  EXPECT_EQ(ps->particleCount(), 20);
  EXPECT_TRUE(ps->isPlaying());
  ps->Stop(true);
  EXPECT_EQ(ps->particleCount(), 0);
  ps->maxParticles = 3;
  ps->Emit(10);
  // The cap cuts the request short instead of refusing it.
  EXPECT_EQ(ps->particleCount(), 3);
}

TEST_F(ParticleTest, GravityAndSpeedMoveParticles) {
  ParticleSystem* ps = Make();
  ps->transform().SetPosition(Vec3(0.f, 10.f, 0.f));
  ps->startSpeed = 0.f;
  // A zero radius and no speed start the particle exactly at the system's position, so only
  // gravity moves it.
  ps->shapeRadius = 0.f;
  ps->gravityModifier = 1.f;
  ps->Emit(1);
  ps->Simulate(0.5f);
  // Half a second is taken as one step that updates velocity before position: 9.81 x 0.5 = 4.905
  // m/s, then 4.905 x 0.5 = 2.4525 m down. Splitting the step, or using the exact half g t
  // squared, would give a smaller drop.
  EXPECT_NEAR(ps->particles()[0].position.y, 10.f - 9.81f * 0.25f, 1e-4f);
}
