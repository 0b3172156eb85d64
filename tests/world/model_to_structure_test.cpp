/*
 * Checks how the box-shaped parts of a model become structures of square plates, and how boxes are
 * then cut out of them. ConverterTest drives ModelToStructure from a single wall up to a whole
 * model; CutTest builds on it with one finished wall and hands that to DestructionManager::DoCut.
 * A scale means thickness, height and length along x, y and z, so a wall's face is given as height
 * first, then length. The tiling checks get that face, the thickness and, after a cut, the
 * openings that must be free of plates.
 */
#include "world/model_to_structure.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"
#include "tests/world/plate_coverage.h"
#include "world/destruction_manager.h"

using namespace engine;
using engine::render::Material;
using engine::render::Mesh;
using engine::render::MeshFilter;
using engine::render::MeshRenderer;

namespace {

// Holds a running scene with an empty model, its converter and one material shared by the parts,
// so that materials can be compared by pointer.
class ConverterTest : public ::testing::Test {
 protected:
  ConverterTest() {
    model = SceneObject::Create("Model");
    converter = model->AddComponent<ModelToStructure>();
    brick = std::make_shared<Material>(render::ShaderType::Standard, "Brick");
  }

  // A box part of the model; its local x is its thickness.
  SceneObject* Part(const std::string& name, Vec3 position, Vec3 euler, Vec3 scale) {
    SceneObject* part = SceneObject::Create(name, model);
    part->transform().SetLocalPosition(position);
    part->transform().SetLocalEulerAngles(euler);
    part->transform().SetLocalScale(scale);
    part->AddComponent<MeshFilter>()->mesh = Mesh::Cube();
    part->AddComponent<MeshRenderer>()->SetSharedMaterial(brick);
    return part;
  }

  // Null if the parent has no child of that name, so the tests can assert on it.
  SceneObject* Child(SceneObject* parent, const std::string& name) {
    Transform* t = parent->transform().Find(name);
    return t ? &t->gameObject() : nullptr;
  }

  // Declared first, so the runtime exists before the constructor's body creates scene objects and
  // is destroyed after the members below. The raw pointers do not own their objects.
  Runtime runtime;
  SceneObject* model;
  ModelToStructure* converter;
  std::shared_ptr<Material> brick;
};

struct WallCase {
  const char* name;
  Vec3 scale;  // thickness, height, length
  int plates;
};

// Long and tall walls, whole multiples and remainders: the squares tile the
// face exactly, also where the last level is a whole multiple of the side
// (a square wall is one plate) and where the remainder needs smaller squares.
TEST_F(ConverterTest, WallsAreTiledWithSquaresWithoutGapOrOverlap) {
  // The sizes are binary fractions, so floats hold them exactly. The thin floor takes four squares
  // of 2.75, which leaves a strip 0.5625 wide; four squares of that size leave 0.5 by 0.5625,
  // filled by one of 0.5 and eight of 0.0625: 4 + 4 + 1 + 8 = 17.
  const WallCase cases[] = {
      {"long with a remainder", {0.25f, 2.f, 5.f}, 4},  // 2 + 2 and two of 1
      {"tall with a remainder", {0.25f, 5.f, 2.f}, 4},      {"square", {0.5f, 3.f, 3.f}, 1},
      {"tall, a whole multiple", {0.25f, 6.f, 2.f}, 3},     {"long, a whole multiple", {0.125f, 1.25f, 10.f}, 8},
      {"remainders of remainders", {0.25f, 3.f, 7.75f}, 8},  // 3 3 | 1.75 | 1.25 | 0.5 0.5 | 0.25 0.25
      {"thin floor", {0.0625f, 2.75f, 11.5625f}, 17},
  };
  for (const WallCase& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* wall =
        converter->CreateQuadTreeWall(brick, c.name, Vec3(1.f, 2.f, 3.f), Vec3(0.f, 90.f, 0.f), c.scale);
    EXPECT_EQ(wall->name, c.name);
    EXPECT_TRUE(wall->CompareTag("QuadTreeParent"));
    EXPECT_EQ(int(plate_test::PlatesOf(*wall).size()), c.plates);
    plate_test::ExpectTiled(*wall, Vec2(c.scale.y, c.scale.z), c.scale.x);
  }
}

// One 2 m plate is laid and the strip needs 2 / 0.125 = 16 more. Above the limit the strip stays
// wholly open instead of being filled in part; with a limit of 20 all 17 plates are made.
TEST_F(ConverterTest, ASliverTooThinForSmallPlatesIsLeftOpenWithAWarning) {
  engine::testing::LogCapture log;
  // 2 x 2.125: a 0.125 strip would need 16 squares, more than MaxSmallPlates.
  SceneObject* wall = converter->CreateQuadTreeWall(brick, "sliver", Vec3(0.f), Vec3(0.f), Vec3(0.25f, 2.f, 2.125f));
  EXPECT_EQ(plate_test::PlatesOf(*wall).size(), 1u);
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "wall \"sliver\" leaves a strip of 0.125 m uncovered"));

  converter->MaxSmallPlates = 20;
  wall = converter->CreateQuadTreeWall(brick, "sliver", Vec3(0.f), Vec3(0.f), Vec3(0.25f, 2.f, 2.125f));
  EXPECT_EQ(plate_test::PlatesOf(*wall).size(), 17u);
  plate_test::ExpectTiled(*wall, Vec2(2.f, 2.125f), 0.25f);
}

TEST_F(ConverterTest, APlateIsADrawnCubeOfTheStructure) {
  // The wall is made without material or name, so the brick found on the plate below can only come
  // from CreatePlate's own argument.
  SceneObject* wall = converter->CreateQuadTreeWall(nullptr, "", Vec3(0.f), Vec3(0.f), Vec3(1.f));
  SceneObject* plate = converter->CreatePlate(wall, Vec3(0.f, 1.f, 2.f), Vec3(0.25f, 0.5f, 0.5f), brick);
  EXPECT_TRUE(plate->CompareTag("QuadTreePlate"));
  EXPECT_EQ(plate->transform().parent(), &wall->transform());
  EXPECT_EQ(plate->transform().localPosition(), Vec3(0.f, 1.f, 2.f));
  EXPECT_EQ(plate->transform().localScale(), Vec3(0.25f, 0.5f, 0.5f));
  EXPECT_EQ(plate->transform().localRotation(), kQuatIdentity);
  ASSERT_NE(plate->GetComponent<MeshFilter>(), nullptr);
  EXPECT_EQ(plate->GetComponent<MeshFilter>()->mesh, Mesh::Cube());
  ASSERT_NE(plate->GetComponent<MeshRenderer>(), nullptr);
  EXPECT_EQ(plate->GetComponent<MeshRenderer>()->sharedMaterial(), brick);
}

// The words in a part's name decide its fate: "plate" makes a structure, "aifloor" puts it under
// AiFloors, and "aiwall" yields a cover wall. The lamp has none of them and must be left alone.
TEST_F(ConverterTest, GenerateTurnsPartsIntoStructuresFloorsAndCoverWalls) {
  Resources::Register("Ai/AiWallForModel", [](SceneObject&) {});
  // Moves the model off the origin, so that a mix-up of local and world positions would show in
  // the comparisons below.
  model->transform().SetPosition(Vec3(10.f, 0.f, 0.f));
  // Becomes "northwall ": lower case, without the dot and the word "plate", but with the space
  // that stood before it. Lookups by name need that trailing space.
  SceneObject* wall = Part("North.Wall plate", Vec3(0.f, 1.5f, 4.f), Vec3(0.f, 90.f, 0.f), Vec3(0.25f, 3.f, 8.f));
  SceneObject* floor = Part("Floor aifloor plate", Vec3(0.f, 0.125f, 0.f), Vec3(0.f, 0.f, 90.f), Vec3(0.25f, 8.f, 8.f));
  SceneObject* marker = Part("north aiwall", Vec3(0.f, 1.5f, 4.f), Vec3(0.f, 90.f, 0.f), Vec3(0.25f, 3.f, 8.f));
  SceneObject* other = Part("lamp", Vec3(0.f), Vec3(0.f), Vec3(1.f));

  converter->Generate();
  SceneObject* generated = converter->StructureParent.get();
  ASSERT_NE(generated, nullptr);
  EXPECT_EQ(generated->name, "GeneratedStructure");
  EXPECT_EQ(generated->transform().parent(), &model->transform());
  EXPECT_EQ(generated->transform().localPosition(), Vec3(0.f));
  SceneObject* aiWalls = Child(generated, "AiWalls");
  SceneObject* aiFloors = Child(generated, "AiFloors");
  ASSERT_TRUE(aiWalls && aiFloors);

  // Names lose "plate" and dots; the structure stands where its part stood.
  SceneObject* north = Child(generated, "northwall ");
  ASSERT_NE(north, nullptr);
  EXPECT_TRUE(north->CompareTag("QuadTreeParent"));
  EXPECT_LT(glm::length(north->transform().position() - wall->transform().position()), 1e-5f);
  // A quaternion and its negative describe the same rotation, so the absolute value of the dot
  // product is compared with 1.
  EXPECT_GT(std::fabs(glm::dot(north->transform().rotation(), wall->transform().rotation())), 1.f - 1e-6f);
  plate_test::ExpectTiled(*north, Vec2(3.f, 8.f), 0.25f);
  // The floor's structure sits under AiFloors.
  SceneObject* floorStructure = Child(aiFloors, "floor aifloor ");
  ASSERT_NE(floorStructure, nullptr);
  plate_test::ExpectTiled(*floorStructure, Vec2(8.f, 8.f), 0.25f);
  // The cover wall takes the marker's box.
  ASSERT_EQ(aiWalls->transform().childCount(), 1);
  Transform* cover = aiWalls->transform().GetChild(0);
  EXPECT_LT(glm::length(cover->position() - marker->transform().position()), 1e-5f);
  EXPECT_LT(glm::length(cover->localScale() - Vec3(0.25f, 3.f, 8.f)), 1e-5f);

  // Pairs of structure and source part, in that order, for the two converted parts only; the
  // marker and the lamp get no entry. The sources are switched off, because the structures now
  // stand in their place.
  ASSERT_EQ(converter->ModelStructureDictionary.size(), 2u);
  EXPECT_EQ(converter->ModelStructureDictionary[0].first.get(), north);
  EXPECT_EQ(converter->ModelStructureDictionary[0].second.get(), wall);
  EXPECT_FALSE(wall->activeSelf());
  EXPECT_FALSE(floor->activeSelf());
  EXPECT_TRUE(marker->activeSelf());
  EXPECT_TRUE(other->activeSelf());

  // Generating again replaces the first conversion.
  converter->Generate();
  int generatedRoots = 0;
  for (Transform* t : model->transform().children()) generatedRoots += t->gameObject().name == "GeneratedStructure";
  EXPECT_EQ(generatedRoots, 1);
  EXPECT_FALSE(generated->IsAlive());
  // The sources were switched off by the first run and must still be converted by the second, or
  // this would be 0.
  EXPECT_EQ(converter->ModelStructureDictionary.size(), 2u);

  // Undoing the conversion has to switch the source parts on again, or the model would remain
  // hidden.
  converter->DestroyGenerated();
  EXPECT_FALSE(converter->StructureParent);
  EXPECT_TRUE(wall->activeSelf());
  EXPECT_TRUE(floor->activeSelf());
}

// A wall of two 2 m plates along z from -2 to 2, 2 m high, at the origin.
class CutTest : public ConverterTest {
 protected:
  CutTest() { wall = converter->CreateQuadTreeWall(brick, "wall", Vec3(0.f), Vec3(0.f), Vec3(0.25f, 2.f, 4.f)); }
  // A box through the wall over y in [y0, y1] and z in [z0, z1].
  static Bounds Through(float y0, float y1, float z0, float z1) {
    // The wall reaches only 0.125 m to either side of x = 0, so 0.5 m each way passes right
    // through its thickness.
    Bounds b;
    b.SetMinMax(Vec3(-0.5f, y0, z0), Vec3(0.5f, y1, z1));
    return b;
  }
  std::vector<plate_test::Rect> Openings(const Bounds& b) { return plate_test::OpeningsIn(*wall, 0.25f, {b}); }
  SceneObject* wall;
};

// The door's edges lie at multiples of 0.5 m, which halving a 2 m plate twice reaches exactly.
// Hence the tolerance of 0 in the tiling check.
TEST_F(CutTest, AnOpeningOnThePlatesGridIsCutExactly) {
  const Bounds door = Through(-0.5f, 0.5f, -1.5f, -0.5f);
  std::vector<PlateBackup> backups = DestructionManager::DoCut(door, wall, 0.1f, false);
  plate_test::ExpectTiled(*wall, Vec2(2.f, 4.f), 0.25f, Openings(door), 0.f);
  // Every split plate still draws with the wall's material until the wall is re-meshed.
  for (Transform* t : wall->transform().children())
    EXPECT_EQ(t->gameObject().GetComponent<MeshRenderer>()->sharedMaterial(), brick);
  // The plates as they were come first; then the plates split after the first pass.
  ASSERT_GT(backups.size(), 2u);
  // Entries 0 and 1 are the two whole plates of the wall, the first centred at z = -1. The entry
  // named "null" at index 2 stands between them and the plates from later splitting.
  EXPECT_EQ(backups[0].Name, "Cube");
  EXPECT_EQ(backups[0].scl, Vec3(0.25f, 2.f, 2.f));
  EXPECT_EQ(backups[0].pos, Vec3(0.f, 0.f, -1.f));
  EXPECT_EQ(backups[0].mat, brick);
  EXPECT_EQ(backups[2].Name, "null");
}

// These edges fall between the plates' division lines. The tolerance of 0.0625 m is a 2 m side
// halved five times, the first such size below the 0.1 passed to DoCut.
TEST_F(CutTest, AnOpeningOffTheGridTakesAtMostOneGrainMore) {
  const Bounds window = Through(-0.2f, 0.7f, 0.3f, 1.1f);
  DestructionManager::DoCut(window, wall, 0.1f, false);
  plate_test::ExpectTiled(*wall, Vec2(2.f, 4.f), 0.25f, Openings(window), 0.0625f);
}

// The first box shares only the plane z = 2 with the wall and the second only y = 1. Equal bounds
// must not count as overlap, or both plates would be split for nothing.
TEST_F(CutTest, ABoxThatOnlyTouchesTheWallLeavesItWhole) {
  // Beside its end, and flush with its top.
  DestructionManager::DoCut(Through(-1.f, 1.f, 2.f, 3.f), wall, 0.1f, false);
  DestructionManager::DoCut(Through(1.f, 2.f, -2.f, 2.f), wall, 0.1f, false);
  EXPECT_EQ(plate_test::PlatesOf(*wall).size(), 2u);
  plate_test::ExpectTiled(*wall, Vec2(2.f, 4.f), 0.25f);
}

// In a plate's face, x is the height and y the position along z. The limits show that nothing lies
// outside the box, and the area of 1 m by 1 m shows that nothing inside it was lost.
TEST_F(CutTest, AnInverseCutKeepsOnlyWhatIsInside) {
  const Bounds keep = Through(-0.5f, 0.5f, -1.5f, -0.5f);
  DestructionManager::DoCut(keep, wall, 0.1f, true);
  double area = 0;
  for (const plate_test::PlateRect& p : plate_test::PlatesOf(*wall)) {
    area += p.face.Area();
    EXPECT_GE(p.face.min.x, -0.5f - 1e-5f);
    EXPECT_LE(p.face.max.x, 0.5f + 1e-5f);
    EXPECT_GE(p.face.min.y, -1.5f - 1e-5f);
    EXPECT_LE(p.face.max.y, -0.5f + 1e-5f);
  }
  EXPECT_NEAR(area, 1.0, 1e-4);
}

}  // namespace
