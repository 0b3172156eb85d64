// The 3D renderer drawn for real offscreen: pixels of cubes, layers, fog,
// levels of detail, shadows, particles, post effects and render targets.
#include <memory>

#include "offscreen.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/lod_group.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/particle_system.h"
#include "platform/render/post_effects.h"
#include "platform/render/render_settings.h"
#include "platform/render/render_texture.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/canvas.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/raw_image.h"

using namespace engine;
using namespace engine::render;
using render_test::Offscreen;

namespace {

// Pure blue, which no object in these tests is drawn in, so a blue pixel means that nothing
// covered it.
const Color kBackground{0.f, 0.f, 1.f, 1.f};

// Lights do not change an unlit material, so tests can expect its exact colour without setting up
// a sun.
std::shared_ptr<Material> Unlit(const Color& c) {
  auto m = std::make_shared<Material>(ShaderType::Unlit);
  m->color = c;
  return m;
}

// Adds a main camera to the offscreen window. The camera stays at the origin looking along +z
// unless a test moves it, so objects at positive z are in front of it.
class SceneTest : public Offscreen {
 protected:
  void SetUp() override {
    Offscreen::SetUp();
    // A fatal failure in the base set-up only returns from the function it happened in, so without
    // this check the scene would be built with no window open.
    if (HasFatalFailure()) return;
    SceneObject* o = SceneObject::Create("Main Camera");
    o->SetTag("MainCamera");
    camera = o->AddComponent<Camera>();
    camera->clearFlags = CameraClearFlags::SolidColor;
    camera->backgroundColor = kBackground;
  }

  // Places a 1 m cube, scaled by scale, with its centre at position. Its front face is therefore
  // nearer than position says: at z = 3 with scale 1 it lies 2.5 m from a camera at the origin.
  // The returned pointer does not own the object.
  SceneObject* Cube(Vec3 position, std::shared_ptr<Material> material, Vec3 scale = Vec3(1.f)) {
    SceneObject* o = SceneObject::Create("Cube");
    o->transform().SetPosition(position);
    o->transform().SetLocalScale(scale);
    o->AddComponent<MeshFilter>()->mesh = Mesh::Cube();
    o->AddComponent<MeshRenderer>()->SetSharedMaterial(std::move(material));
    return o;
  }

  Pixel Center(const storage::Image& shot) { return At(shot, kWidth / 2, kHeight / 2); }
  // Compares red, green and blue only; a test that cares about alpha checks it itself.
  static void ExpectColor(const Pixel& p, int r, int g, int b, int tolerance = 2) {
    EXPECT_NEAR(p[0], r, tolerance);
    EXPECT_NEAR(p[1], g, tolerance);
    EXPECT_NEAR(p[2], b, tolerance);
  }

  Camera* camera = nullptr;
};

}  // namespace

TEST_F(SceneTest, CubeInFrontOfTheCameraColoursTheCentre) {
  Cube(Vec3(0.f, 0.f, 3.f), Unlit(Color::Red()));
  storage::Image shot = Capture();
  ExpectColor(Center(shot), 255, 0, 0);
  // The cube reaches only about 21 pixels up and down from the centre (0.5 / (2.5 * tan 30) of the
  // half height of 60), so the corner is clear of it.
  ExpectColor(At(shot, 2, 2), 0, 0, 255);  // the background around it

  // Lit by a sun behind the camera, its front face is lit; turned away, only ambient light remains.
  auto lit = std::make_shared<Material>();
  lit->color = Color::Red();
  // Found by the name that Cube() gives, which works because this scene has just one.
  SceneObject* c = SceneObject::Find("Cube");
  c->GetComponent<MeshRenderer>()->SetSharedMaterial(lit);
  SceneObject* sun = SceneObject::Create("Sun");
  sun->AddComponent<Light>();
  // Shines the way the camera looks, so it strikes the face turned towards the camera.
  sun->transform().SetForward(Vec3(0.f, 0.f, 1.f));
  const int litRed = Center(Capture())[0];
  sun->transform().SetForward(Vec3(0.f, 0.f, -1.f));
  const int backRed = Center(Capture())[0];
  EXPECT_GT(litRed, 200);
  EXPECT_LT(backRed, 100);
  // A red material has no green to reflect, whatever light falls on it.
  EXPECT_EQ(Center(Capture())[1], 0);
}

TEST_F(SceneTest, LayersOutsideTheCullingMaskAreNotDrawn) {
  SceneObject* cube = Cube(Vec3(0.f, 0.f, 3.f), Unlit(Color::Red()));
  cube->layer = 9;
  // The mask has one bit per layer; this one shows every layer but 9.
  camera->cullingMask = ~(1u << 9);
  ExpectColor(Center(Capture()), 0, 0, 255);
  camera->cullingMask = 1u << 9;
  ExpectColor(Center(Capture()), 255, 0, 0);
  // Behind the camera nothing is drawn either.
  cube->transform().SetPosition(Vec3(0.f, 0.f, -3.f));
  // The mask still lets layer 9 through, so only the cube's position can keep it out of the
  // picture.
  ExpectColor(Center(Capture()), 0, 0, 255);
}

TEST_F(SceneTest, FogTintsDistantObjects) {
  RenderSettings& rs = RenderSettings::Current();
  rs.fog = true;
  rs.fogColor = Color(0.f, 1.f, 0.f, 1.f);
  rs.fogMode = FogMode::ExponentialSquared;
  rs.fogDensity = 0.05f;
  // The cube's front face lies 80 m away (100 less half of 40), and the far plane must be beyond
  // it or the fog would have nothing to tint.
  camera->farClipPlane = 500.f;
  SceneObject* cube = Cube(Vec3(0.f, 0.f, 100.f), Unlit(Color::White()), Vec3(40.f));
  const Pixel far = Center(Capture());
  // The exponent is -16, which leaves about a ten-millionth of the cube's white.
  ExpectColor(far, 0, 255, 0, 3);  // exp(-(0.05 * 80)^2): all fog
  cube->transform().SetPosition(Vec3(0.f, 0.f, 3.f));
  cube->transform().SetLocalScale(Vec3(1.f));
  const Pixel near = Center(Capture());
  // The exponent is about -0.016, so 98% of the white stays and red comes out near 251.
  EXPECT_GT(near[0], 240);  // exp(-(0.05 * 2.5)^2) keeps nearly all of it
  rs.fogMode = FogMode::Linear;
  rs.fogStartDistance = 0.f;
  rs.fogEndDistance = 5.f;  // half way at 2.5
  const Pixel half = Center(Capture());
  // Half of the white's red is left and the fog adds none: 0.5 * 255 is about 128. Green is full
  // in both colours, so the mix does not change it.
  EXPECT_NEAR(half[0], 128, 3);
  EXPECT_NEAR(half[1], 255, 2);
}

TEST_F(SceneTest, LodGroupCullsWhatIsSmallOnScreen) {
  SceneObject* detailed = Cube(Vec3(0.f, 0.f, 3.f), Unlit(Color::Red()));
  SceneObject* coarse = Cube(Vec3(0.f, 0.f, 3.f), Unlit(Color::Green()));
  SceneObject* group = SceneObject::Create("Group");
  // Both cubes sit 3 m in front of the group, so a group at z puts them z + 3 metres from the
  // camera.
  detailed->transform().SetParent(&group->transform());
  coarse->transform().SetParent(&group->transform());
  auto* lod = group->AddComponent<LODGroup>();
  // Each number is the least share of the view's height at which a level is used: red from 0.5 up,
  // green from 0.1 up to 0.5, and nothing below 0.1.
  lod->SetLODs(
      {LOD{0.5f, {detailed->GetComponent<MeshRenderer>()}}, LOD{0.1f, {coarse->GetComponent<MeshRenderer>()}}});
  lod->RecalculateBounds();

  // A 1 m cube seen by a 60-degree view covers 1 / (2 d tan 30) of its height at d metres.
  group->transform().SetPosition(Vec3(0.f, 0.f, -1.5f));  // 1.5 m away: 0.58
  EXPECT_EQ(lod->LevelFor(*camera), 0);
  ExpectColor(Center(Capture()), 255, 0, 0);
  group->transform().SetPosition(Vec3(0.f, 0.f, 2.f));  // 5 m: 0.17
  EXPECT_EQ(lod->LevelFor(*camera), 1);
  ExpectColor(Center(Capture()), 0, 255, 0);
  group->transform().SetPosition(Vec3(0.f, 0.f, 20.f));  // 23 m: 0.04, below the last level
  EXPECT_EQ(lod->LevelFor(*camera), -1);
  ExpectColor(Center(Capture()), 0, 0, 255);
  // The quality setting's bias keeps detail longer.
  QualitySettings::Current().lodBias = 4.f;
  // The same 23 m now count as 0.04 * 4, about 0.15, which is back between 0.1 and 0.5.
  EXPECT_EQ(lod->LevelFor(*camera), 1);
  ExpectColor(Center(Capture()), 0, 255, 0);
}

TEST_F(SceneTest, RenderTargetIsReadBackAfterTheFrame) {
  // A second camera draws into a 512 x 512 target, as map icons are taken.
  auto target = std::make_shared<RenderTexture>(512, 512);
  SceneObject* o = SceneObject::Create("Icon Camera");
  auto* iconCamera = o->AddComponent<Camera>();
  iconCamera->targetTexture = target;
  iconCamera->clearFlags = CameraClearFlags::SolidColor;
  iconCamera->backgroundColor = Color(0.f, 1.f, 0.f, 1.f);
  // From here the cube's face is 4.5 m away and reaches about 49 pixels from the centre of the
  // target, so the target's corner keeps the green background.
  o->transform().SetPosition(Vec3(0.f, 0.f, -2.f));
  Cube(Vec3(0.f, 0.f, 3.f), Unlit(Color::Red()));
  // Creating the target and giving it to a camera draws nothing; it takes a frame.
  EXPECT_FALSE(target->rendered());

  storage::Image screen = Capture();
  // Must follow Capture, whose frame is what fills the target.
  storage::Image icon = target->ReadPixels();
  ASSERT_EQ(icon.width, 512);
  ASSERT_EQ(icon.height, 512);
  ExpectColor(At(icon, 256, 256), 255, 0, 0);
  ExpectColor(At(icon, 3, 3), 0, 255, 0);
  EXPECT_EQ(At(icon, 3, 3)[3], 255);
  // The screen camera still draws the screen, and the target shows on it through a raw image.
  ExpectColor(Center(screen), 255, 0, 0);
  ExpectColor(At(screen, 2, 2), 0, 0, 255);
  SceneObject* canvas = ui::DefaultControls::CreateCanvas("Canvas");
  SceneObject* view = ui::DefaultControls::CreateRect(canvas, "Icon", Vec2(40.f));
  view->GetComponent<ui::UiRect>()->Place(Vec2(0.f), Vec2(0.f), Vec2(0.f), Vec2(40.f));
  view->AddComponent<ui::RawImage>()->texture = target;
  // Five pixels in from the bottom left lies inside the 40 x 40 image, over the green edge of the
  // target. Without the image this spot would be the blue background.
  ExpectColor(At(Capture(), 5, kHeight - 5), 0, 255, 0);
}

// Compares one point of the wall with the sun's shadows off, hard, soft and at zero strength.
// Everything else in the scene stays the same, so a change in brightness there comes from the
// shadow alone.
TEST_F(SceneTest, SunShadowsDarkenWhatLiesBehindACaster) {
  auto white = std::make_shared<Material>();
  white->color = Color::White();
  RenderSettings::Current().ambientLight = Color(0.2f, 0.2f, 0.2f, 1.f);
  Cube(Vec3(0.f, 0.f, 6.f), white, Vec3(6.f, 6.f, 0.2f));      // a wall facing the camera
  Cube(Vec3(0.f, 0.f, 4.f), Unlit(Color::Red()), Vec3(0.5f));  // a small caster before it
  // Raised by 1 m so that the camera looks under the caster at its shadow. The line of sight to
  // the point below passes the caster's front at y = -0.34, beneath its lower edge at -0.25.
  camera->transform().SetPosition(Vec3(0.f, 1.f, 0.f));
  SceneObject* sunObject = SceneObject::Create("Sun");
  Light* sun = sunObject->AddComponent<Light>();
  sunObject->transform().SetForward(Vec3(0.f, -0.5f, 1.f));  // from above and behind the camera
  RenderSettings::Current().sun = sun;
  // The wall just below the caster's image, where its shadow falls.
  const Vec3 shadowed = camera->WorldToScreenPoint(Vec3(0.f, -1.1f, 5.9f));
  // Screen points count y from the bottom and image rows count from the top: y = 20 becomes row 99
  // of 120.
  const int x = int(shadowed.x), y = kHeight - 1 - int(shadowed.y);
  // Taken before the loop turns shadows on, as the brightness the later shots are measured
  // against.
  const int lit = At(Capture(), x, y)[0];
  for (LightShadows type : {LightShadows::Hard, LightShadows::Soft}) {
    sun->shadows = type;
    const int dark = At(Capture(), x, y)[0];
    EXPECT_LT(dark, lit / 2) << int(type);
  }
  sun->shadowStrength = 0.f;
  // The sun still has soft shadows set here, so the strength alone must bring the light back.
  EXPECT_NEAR(At(Capture(), x, y)[0], lit, 2);
}

// Uses the wall, caster and sun of the test above, but leaves the shadows on and changes whether
// the caster is there or shown. The dark and lit values measured first are what each later shot
// must match.
TEST_F(SceneTest, OnlyCastersTheCameraShowsCastShadows) {
  auto white = std::make_shared<Material>();
  white->color = Color::White();
  RenderSettings::Current().ambientLight = Color(0.2f, 0.2f, 0.2f, 1.f);
  Cube(Vec3(0.f, 0.f, 6.f), white, Vec3(6.f, 6.f, 0.2f));
  SceneObject* caster = Cube(Vec3(0.f, 0.f, 4.f), Unlit(Color::Red()), Vec3(0.5f));
  camera->transform().SetPosition(Vec3(0.f, 1.f, 0.f));
  SceneObject* sunObject = SceneObject::Create("Sun");
  Light* sun = sunObject->AddComponent<Light>();
  sun->shadows = LightShadows::Hard;
  sunObject->transform().SetForward(Vec3(0.f, -0.5f, 1.f));
  RenderSettings::Current().sun = sun;
  const Vec3 shadowed = camera->WorldToScreenPoint(Vec3(0.f, -1.1f, 5.9f));
  const int x = int(shadowed.x), y = kHeight - 1 - int(shadowed.y);
  const int dark = At(Capture(), x, y)[0];
  caster->SetActive(false);
  const int lit = At(Capture(), x, y)[0];
  caster->SetActive(true);
  // Fatal, because the comparisons below mean nothing unless the caster's shadow reaches this
  // pixel.
  ASSERT_LT(dark, lit / 2);
  // Its level-of-detail group hides it from this camera: no shadow either.
  auto* lod = caster->AddComponent<LODGroup>();
  // The half-metre caster about 4 m away covers roughly 0.1 of the view's height. That is far
  // below 0.9, so no level is chosen, but well above the 0.01 used further down.
  lod->SetLODs({LOD{0.9f, {caster->GetComponent<MeshRenderer>()}}});
  lod->RecalculateBounds();
  ASSERT_EQ(lod->LevelFor(*camera), -1);
  EXPECT_NEAR(At(Capture(), x, y)[0], lit, 2);
  // Shown again, it casts again.
  lod->SetLODs({LOD{0.01f, {caster->GetComponent<MeshRenderer>()}}});
  EXPECT_NEAR(At(Capture(), x, y)[0], dark, 2);
  // Far outside the light's view of the near part of the scene, a caster darkens nothing there.
  caster->transform().SetPosition(Vec3(0.f, 0.f, 400.f));
  EXPECT_NEAR(At(Capture(), x, y)[0], lit, 2);
}

TEST_F(SceneTest, ParticlesDrawInTheirStartColour) {
  SceneObject* o = SceneObject::Create("Sparks");
  o->transform().SetPosition(Vec3(0.f, 0.f, 4.f));
  auto* ps = o->AddComponent<ParticleSystem>();
  // With no start on waking and no emission over time, the Emit call below is the only source of
  // particles.
  ps->playOnAwake = false;
  ps->rateOverTime = 0.f;
  ps->startSpeed = 0.f;
  ps->startSize = 3.f;
  // No speed and no spread keep the particle on the emitter, and its size of 3 covers the centre
  // pixel.
  ps->shapeRadius = 0.f;
  // Fading would let the background through and change the colour that is checked.
  ps->fadeOut = false;
  ps->startColor = Color::Green();
  auto mat = std::make_shared<Material>(ShaderType::Particle);
  // A plain white texture leaves the start colour as it is.
  mat->mainTexture = Texture::White();
  o->AddComponent<ParticleSystemRenderer>()->material = mat;
  // Shows that the system is empty before Emit, so the green that follows is the emitted particle.
  ExpectColor(Center(Capture()), 0, 0, 255);
  ps->Emit(1);
  ExpectColor(Center(Capture()), 0, 255, 0);
}

TEST_F(SceneTest, PostEffectsAndAntiAliasingKeepThePicture) {
  Cube(Vec3(0.f, 0.f, 3.f), Unlit(Color::Red()));
  SceneObject* volume = SceneObject::Create("Color Adjustments");
  auto* grade = volume->AddComponent<ColorAdjustments>();
  // Takes out all colour, leaving each channel at the pixel's brightness.
  grade->saturation = -100.f;
  const Pixel grey = Center(Capture());
  EXPECT_NEAR(grey[0], grey[1], 1);
  EXPECT_NEAR(grey[1], grey[2], 1);
  // Red counts for 0.299 of the brightness: 0.299 * 255 is about 76.
  EXPECT_NEAR(grey[0], 76, 2);  // the red's luma
  // The colour adjustment stays in the scene, so the red comes back through this switch alone.
  QualitySettings::Current().postProcessing = false;
  ExpectColor(Center(Capture()), 255, 0, 0);
  for (AntiAliasing aa : {AntiAliasing::MSAA, AntiAliasing::FXAA}) {
    QualitySettings::Current().antiAliasing = aa;
    storage::Image shot = Capture();
    // Both pixels checked lie away from the cube's edges, where smoothing has nothing to blend.
    ExpectColor(Center(shot), 255, 0, 0);
    ExpectColor(At(shot, 2, 2), 0, 0, 255);
  }
}

TEST_F(SceneTest, WorldSpaceCanvasIsDrawnByCamerasThatShowItsLayer) {
  SceneObject* o = SceneObject::Create("Sign");
  o->layer = ui::kUiLayer;
  o->transform().SetPosition(Vec3(0.f, 0.f, 3.f));
  // Turns the canvas's 200 units into 2 m, which covers the centre of the view from 3 m away.
  o->transform().SetLocalScale(Vec3(0.01f));
  o->AddComponent<ui::UiRect>()->sizeDelta = Vec2(200.f);
  o->AddComponent<ui::Canvas>()->renderMode = ui::RenderMode::WorldSpace;
  ui::DefaultControls::CreatePanel(o, "Panel", Color::Red());
  ExpectColor(Center(Capture()), 255, 0, 0);
  camera->cullingMask = ~(1u << ui::kUiLayer);
  ExpectColor(Center(Capture()), 0, 0, 255);
}

TEST_F(SceneTest, MeshesUpdatedInPlaceAreRedrawn) {
  // A copy of its own, because CombineMeshes overwrites it below while reading from Mesh::Cube().
  auto mesh = std::make_shared<Mesh>(*Mesh::Cube());
  SceneObject* o = Cube(Vec3(0.f, 0.f, 3.f), Unlit(Color::White()));
  o->GetComponent<MeshFilter>()->mesh = mesh;
  // Draws the first shape before the edit. The filter then keeps the same Mesh object, so the
  // renderer has to notice that its contents changed.
  ExpectColor(Center(Capture()), 255, 255, 255);
  // Re-mesh into two cubes beside the centre, with vertex colours.
  std::vector<CombineInstance> parts = {{Mesh::Cube(), TRS(Vec3(-2.f, 0.f, 0.f), kQuatIdentity, Vec3(1.f))},
                                        {Mesh::Cube(), TRS(Vec3(2.f, 0.f, 0.f), kQuatIdentity, Vec3(1.f))}};
  ASSERT_TRUE(mesh->CombineMeshes(parts));
  // Needs one colour per vertex, so the count is read after combining, when it covers both cubes.
  mesh->SetColors(std::vector<Color>(size_t(mesh->vertexCount()), Color::Yellow()));
  storage::Image shot = Capture();
  // The cubes' inner sides are at x = -1.5 and 1.5, leaving the centre open; the old cube would
  // still be white here.
  ExpectColor(Center(shot), 0, 0, 255);
  const Vec3 left = camera->WorldToScreenPoint(Vec3(-2.f, 0.f, 3.f));
  ExpectColor(At(shot, int(left.x), kHeight - 1 - int(left.y)), 255, 235, 4);
}

// Runs the same edits twice for each vertex layout: on one long-lived mesh that is told only which
// ranges changed, and on a new mesh filled from scratch at each step. Their pictures must match
// exactly, so a range that is sent wrongly or not at all shows up as a difference.
TEST_F(SceneTest, MeshesEditedInRangesDrawAsIfSentWhole) {
  // Quads in slots of four vertices and six indices, edited the way a
  // structure re-meshes: a slot moved, a removed slot filled by the last one,
  // slots appended past the buffer's room, an edit that changes nothing.
  struct Step {
    std::vector<Vec2> quads;      // centres, one per slot
    // Must name every slot that differs from the step before, or the edited mesh is never told
    // about it.
    std::vector<size_t> changed;  // slots written by the edit (appended ones included)
    bool nothing = false;         // the edit names no range at all
  };
  std::vector<Vec2> row;
  for (int i = 0; i < 6; ++i) row.push_back(Vec2(-1.2f + 0.45f * float(i), 0.6f));
  std::vector<Step> steps{{row, {0, 1, 2, 3, 4, 5}}};
  {
    Step s = steps.back();
    s.quads[2].y = -0.2f;
    // The last quad is copied before it is popped. Slots 1 and 2 are written, while old slot 5
    // simply falls off the end when the mesh shrinks to five slots.
    s.quads[1] = s.quads.back();
    s.quads.pop_back();
    s.changed = {1, 2};
    steps.push_back(s);
  }
  {
    Step s = steps.back();
    s.changed.clear();
    for (int i = 0; i < 10; ++i) {
      s.quads.push_back(Vec2(-1.3f + 0.28f * float(i), -0.8f));
      // Read after the push, so it is the new quad's own slot: 5 to 14 over this loop.
      s.changed.push_back(s.quads.size() - 1);
    }
    steps.push_back(s);
  }
  {
    Step s = steps.back();
    s.changed.clear();
    s.nothing = true;
    steps.push_back(s);
  }
  {
    Step s = steps.back();
    // The step is copied from the one before, which set this flag; left on, the edit would be
    // skipped.
    s.nothing = false;
    s.quads[0].y = 0.1f;
    s.quads.push_back(Vec2(1.2f, 0.1f));
    s.changed = {0, s.quads.size() - 1};
    steps.push_back(s);
  }
  // Fills one slot: four corners 0.15 either side of the quad's centre, and two triangles. Indices
  // count from the start of the mesh, so slot 2 stores 8, 9, 10, 8, 10, 11 at places 12 to 17. The
  // arrays must already have room for the slot.
  auto write = [](Mesh::Data& d, const std::vector<Vec2>& quads, size_t slot) {
    const Vec2 c = quads[slot];
    const Vec3 corners[4] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    for (size_t k = 0; k < 4; ++k) {
      d.vertices[slot * 4 + k] = Vec3(c, 0.f) + corners[k] * 0.15f;
      d.normals[slot * 4 + k] = Vec3(0.f, 0.f, -1.f);
      d.uv[slot * 4 + k] = Vec2(0.f);
    }
    const uint32_t b = uint32_t(slot * 4);
    const uint32_t pattern[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
    std::copy(pattern, pattern + 6, d.subMeshes[0].begin() + long(slot * 6));
  };
  // Keeps the contents of the slots that remain, which the edited mesh relies on for those it does
  // not write again.
  auto resize = [](Mesh::Data& d, size_t slots) {
    d.vertices.resize(slots * 4);
    d.normals.resize(slots * 4);
    d.uv.resize(slots * 4);
    d.subMeshes.resize(1);
    d.subMeshes[0].resize(slots * 6);
  };

  std::vector<storage::Image> last;
  for (VertexLayout layout : {VertexLayout::Full, VertexLayout::Compact}) {
    SCOPED_TRACE(layout == VertexLayout::Full ? "full vertices" : "compact vertices");
    auto edited = std::make_shared<Mesh>();
    edited->SetVertexLayout(layout);
    SceneObject* o = Cube(Vec3(0.f, 0.f, 3.f), Unlit(Color::White()));
    MeshFilter* filter = o->GetComponent<MeshFilter>();
    for (size_t n = 0; n < steps.size(); ++n) {
      const Step& step = steps[n];
      edited->EditData([&](Mesh::Data& d) {
        resize(d, step.quads.size());
        // From here on, only the ranges named below count as changed; the step that changes
        // nothing names none.
        d.ChangedOnly();
        if (step.nothing) return;
        for (size_t slot : step.changed) {
          write(d, step.quads, slot);
          // Ranges are a start and a count: slot 5 is vertices 20 to 23 and indices 30 to 35.
          d.VerticesChanged(slot * 4, 4);
          d.IndicesChanged(0, slot * 6, 6);
        }
      });
      // The same data, sent whole.
      auto whole = std::make_shared<Mesh>();
      whole->SetVertexLayout(layout);
      whole->EditData([&](Mesh::Data& d) {
        resize(d, step.quads.size());
        for (size_t slot = 0; slot < step.quads.size(); ++slot) write(d, step.quads, slot);
      });
      // Both meshes are shown by the same object in turn, so place, material and camera cannot
      // account for a difference.
      filter->mesh = edited;
      const storage::Image shot = Capture();
      filter->mesh = whole;
      const storage::Image expected = Capture();
      // Compared inside EXPECT_TRUE so that a failure names the step instead of printing the
      // image's bytes.
      EXPECT_TRUE(shot.rgba == expected.rgba) << "step " << n;
      const Vec3 first = camera->WorldToScreenPoint(Vec3(step.quads[0], 3.f));
      // Two empty pictures would also be equal, so this checks that the first quad is really
      // drawn.
      ExpectColor(At(shot, int(first.x), kHeight - 1 - int(first.y)), 255, 255, 255);
      if (n + 1 == steps.size()) last.push_back(shot);
    }
    // Otherwise this layout's quads would still be in the pictures of the next one.
    Destroy(o);
  }
  // Both layouts draw the same picture.
  ASSERT_EQ(last.size(), 2u);
  EXPECT_TRUE(last[0].rgba == last[1].rgba);
}

TEST_F(SceneTest, SixteenBitMeshEditedPastItsIndicesIsNotDrawn) {
  // Indices past 65535 in a 16-bit mesh would wrap round to the first vertices
  // (here a triangle over the centre) if they were drawn.
  auto mesh = std::make_shared<Mesh>();
  ASSERT_TRUE(mesh->SetIndexFormat(IndexFormat::UInt16));
  mesh->EditData([](Mesh::Data& d) {
    // Three vertices more than 16 bits can address. All but the first three share one point far to
    // the left, so they cannot colour the centre.
    d.vertices.assign(65539, Vec3(-50.f, 0.f, 0.f));
    d.vertices[0] = Vec3(-5.f, -5.f, 0.f);
    d.vertices[1] = Vec3(0.f, 5.f, 0.f);
    d.vertices[2] = Vec3(5.f, -5.f, 0.f);
    // Cut to 16 bits these become 0, 1 and 2, the large triangle, which would turn the centre red.
    d.subMeshes[0] = {65536, 65537, 65538};
  });
  SceneObject* o = Cube(Vec3(0.f, 0.f, 3.f), Unlit(Color::Red()));
  o->GetComponent<MeshFilter>()->mesh = mesh;
  // In place before the frame that logs the error.
  engine::testing::LogCapture log;
  ExpectColor(Center(Capture()), 0, 0, 255);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "65536 vertices its indices can address"));
  // Triangles it can address draw.
  mesh->EditData([](Mesh::Data& d) { d.subMeshes[0] = {0, 1, 2}; });
  ExpectColor(Center(Capture()), 255, 0, 0);
}

TEST_F(SceneTest, RenderTargetFirstShownMidFrameLeavesTheRestOfThePictureDrawn) {
  // A material shows a target no camera has drawn into yet; what is drawn after it still shows.
  auto shown = Unlit(Color::White());
  // No camera has this texture as its target, so nothing is ever drawn into it.
  shown->mainTexture = std::make_shared<RenderTexture>(64, 64, 16);
  // Spans x = -2 to -1, so it is in view but leaves the centre to the red cube.
  Cube(Vec3(-1.5f, 0.f, 3.f), shown);
  auto after = std::make_shared<Material>(ShaderType::Particle);  // unlit, drawn after every opaque thing
  after->color = Color::Red();
  Cube(Vec3(0.f, 0.f, 3.f), after);
  ExpectColor(Center(Capture()), 255, 0, 0);
}
