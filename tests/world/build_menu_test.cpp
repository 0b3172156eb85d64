// The build menu on one peer: rotation by the rotate buttons, the rotation
// axis and its gizmo, the thickness and rotation-step sliders, the touch
// keys, the rows it makes when it wakes (only in the Building mode), their
// name order and what selecting one names and rebuilds the ghost for, the
// category tabs and the two panels.
#include "world/build_menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/game_seams.h"
#include "common/gamemode.h"
#include "content/build_menu_panel.h"
#include "platform/render/material.h"
#include "platform/render/texture.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/image.h"
#include "platform/ui/raw_image.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "world/build_menu_item.h"
#include "world/building.h"
#include "world/building_handle.h"

using namespace engine;

namespace {

// The name serves three times: as the item's name, its material's name and the end of its
// template's path.
struct Entry {
  const char* name;
  BuildItem::BuildItemType type;
};

// Registers an empty template for each entry, so a ghost can be built from it and later recognised
// by its path. No Icon is set; a test that needs one adds it.
std::shared_ptr<BuildItemsData> Catalogue(const std::vector<Entry>& entries) {
  auto data = std::make_shared<BuildItemsData>();
  for (const Entry& e : entries) {
    BuildItem& item = data->Items.emplace_back();
    item.Name = e.name;
    item.ItemType = e.type;
    item.material = std::make_shared<render::Material>(render::ShaderType::Standard, e.name);
    item.Template = &Resources::Register(std::string("MenuTest/") + e.name, [](SceneObject&) {});
  }
  return data;
}

class BuildMenuTest : public ::testing::Test {
 protected:
  // The building tool with its gizmo, which wakes first; the pointer's seams write into this fixture.
  BuildMenuTest() {
    // Must come before any menu wakes, because waking in the Building mode makes the rows.
    content::InstallBuildMenuRows();
    tool = SceneObject::Create("Building")->AddComponent<Building>();
    SceneObject* handle = SceneObject::Create("BuildHandle");
    tool->BuildHandle = handle->AddComponent<BuildingHandle>();
    // SwitchRotationAxis turns this object, so it has to exist before the axis is changed.
    tool->BuildHandle->RotateAround = SceneObject::Create("RotateAround", handle);
    Seams().unlockAndShowCursor.Install([this] { cursor.push_back("free"); });
    Seams().lockAndHideCursor.Install([this] { cursor.push_back("locked"); });
  }
  // The mode is a global that outlives the fixture, so it is put back for whichever test runs
  // next.
  ~BuildMenuTest() override { CurrentGamemode = Gamemode::Demolition; }

  // A menu with its two panels and row parents, woken in `mode`.
  BuildMenu& Wake(Gamemode mode, std::shared_ptr<BuildItemsData> blocks = Catalogue({}),
                  std::shared_ptr<BuildItemsData> materials = Catalogue({})) {
    CurrentGamemode = mode;
    SceneObject* o = SceneObject::Create("BuildMenu");
    // The object stays inactive until its catalogues and row parents are set. Otherwise the menu
    // would wake as soon as the component is added and find none of them.
    o->SetActive(false);
    SceneObject* blockPanel = SceneObject::Create("BuildPanel", o);
    SceneObject* materialPanel = SceneObject::Create("MaterialPanel", o);
    blockPanel->SetActive(false);
    materialPanel->SetActive(false);
    auto* menu = o->AddComponent<BuildMenu>();
    menu->blocks = std::move(blocks);
    menu->materials = std::move(materials);
    menu->Content = SceneObject::Create("Content", blockPanel);
    menu->MaterialContent = SceneObject::Create("Content", materialPanel);
    // This wakes the menu, which reads the mode and the fields set above. Changes to them must be
    // made before this line.
    o->SetActive(true);
    return *menu;
  }
  // Reads the label on screen, whereas Outlined reads the catalogue item behind the row.
  static std::vector<std::string> Names(const std::vector<SceneObject*>& rows) {
    std::vector<std::string> out;
    for (SceneObject* row : rows) out.push_back(row->GetComponent<BuildMenuItem>()->Name->text);
    return out;
  }
  // A list rather than a single name, so that two rows outlined at once would be noticed.
  static std::vector<std::string> Outlined(const std::vector<SceneObject*>& rows) {
    std::vector<std::string> out;
    for (SceneObject* row : rows)
      if (auto* item = row->GetComponent<BuildMenuItem>(); item->Outline->activeSelf()) out.push_back(item->item->Name);
    return out;
  }
  static ui::Slider& SliderAt(float value) {
    auto* slider = SceneObject::Create("Slider")->AddComponent<ui::Slider>();
    // The range is set before the value, because a slider holds its value within its range.
    slider->minValue = 0.f;
    slider->maxValue = 360.f;
    slider->SetValue(value, false);
    return *slider;
  }

  // The block the tool's ghost shows, by its template; empty without a ghost.
  std::string Ghost() const {
    // A ghost without a model under it counts as no ghost.
    SceneObject* ghost = tool->BuildGhost.get();
    if (!ghost || ghost->transform().childCount() == 0) return "";
    // Drops the nine characters of "MenuTest/", so "MenuTest/Wall" gives "Wall". The number must
    // follow the prefix used in Catalogue.
    return ghost->transform().children().front()->gameObject().sourceTemplate()->path.substr(9);
  }
  // Has no check for a missing ghost, so make sure that Ghost() isn't empty first.
  SceneObject& GhostModel() const { return tool->BuildGhost->transform().children().front()->gameObject(); }

  // Members are constructed before the constructor's body runs, so the runtime is there when the
  // first scene object is created.
  Runtime runtime;
  Building* tool = nullptr;
  std::vector<std::string> cursor;
};

TEST_F(BuildMenuTest, RotatingTurnsTheChosenAxisAndWrapsOnceEachWay) {
  struct Case {
    const char* name;
    int32_t axis;
    Vec3 start;
    std::vector<bool> presses;  // true: right
    Vec3 expected;
  };
  // Axis 0 turns y, 1 turns x and 2 turns z, by 22.5 a press. From 337.5 one press gives exactly
  // 360, which stays; a second gives 382.5, which becomes 22.5. From 0 a press to the left gives
  // -22.5, which becomes 337.5.
  const std::vector<Case> cases = {
      {"up to a full turn stays 360", 0, Vec3(0.f, 337.5f, 0.f), {true}, Vec3(0.f, 360.f, 0.f)},
      {"past it comes round", 0, Vec3(0.f, 337.5f, 0.f), {true, true}, Vec3(0.f, 22.5f, 0.f)},
      {"below 0 comes round", 0, Vec3(0.f), {false}, Vec3(0.f, 337.5f, 0.f)},
      {"axis 1 turns x", 1, Vec3(0.f), {true, true, false, true}, Vec3(45.f, 0.f, 0.f)},
      {"axis 2 turns z", 2, Vec3(10.f, 20.f, 0.f), {false}, Vec3(10.f, 20.f, 337.5f)},
      {"another axis turns nothing", 3, Vec3(1.f, 2.f, 3.f), {true, false}, Vec3(1.f, 2.f, 3.f)},
      {"nor does a negative one", -1, Vec3(1.f, 2.f, 3.f), {true}, Vec3(1.f, 2.f, 3.f)},
  };
  BuildMenu& menu = Wake(Gamemode::Building);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    menu.SelectedRotationAxis = c.axis;
    menu.Rotation = c.start;
    for (bool right : c.presses) menu.Rotate(right);
    EXPECT_EQ(menu.Rotation, c.expected);
  }
  // A full turn is added or taken off once at most, so -400 ends at -40 and not at 320. 360 itself
  // is left alone because it isn't past a full turn.
  EXPECT_EQ(BuildMenu::normalizeRotation(-10.f), 350.f);
  EXPECT_EQ(BuildMenu::normalizeRotation(370.f), 10.f);
  EXPECT_EQ(BuildMenu::normalizeRotation(360.f), 360.f);
  EXPECT_EQ(BuildMenu::normalizeRotation(-400.f), -40.f);
}

TEST_F(BuildMenuTest, TheAxisButtonCyclesThroughThreeAxesAndTurnsTheGizmo) {
  BuildMenu& menu = Wake(Gamemode::Building);
  // The gizmo's pose for each axis.
  const Vec3 poses[3] = {Vec3(-90.f, 0.f, 0.f), Vec3(0.f, 90.f, 180.f), Vec3(0.f)};
  std::vector<int32_t> seen;
  // Four presses go once round the three axes and one further. The menu starts on axis 0, so the
  // first press gives 1.
  for (int i = 0; i < 4; ++i) {
    menu.SwitchRotationAxis();
    seen.push_back(menu.SelectedRotationAxis);
    const Quat turned = tool->BuildHandle->RotateAround->transform().localRotation();
    // A quaternion and its negative are the same rotation, so the absolute dot product is
    // compared: 1 means equal either way.
    EXPECT_NEAR(std::abs(glm::dot(turned, Euler(poses[size_t(menu.SelectedRotationAxis)]))), 1.f, 1e-5f) << i;
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 0, 1}));
}

TEST_F(BuildMenuTest, TheTouchKeysHoldTheToolsTranslationKeys) {
  BuildMenu& menu = Wake(Gamemode::Building);
  using Press = void (BuildMenu::*)(bool);
  // Pairs each button's method with the tool's flag it must hold, so one loop can check them all.
  const std::vector<std::pair<Press, bool Building::*>> keys = {
      {&BuildMenu::TouchKeyY, &Building::tKeyY}, {&BuildMenu::TouchKeyH, &Building::tKeyH},
      {&BuildMenu::TouchKeyJ, &Building::tKeyJ}, {&BuildMenu::TouchKeyG, &Building::tKeyG},
      {&BuildMenu::TouchKeyU, &Building::tKeyU}, {&BuildMenu::TouchKeyT, &Building::tKeyT}};
  for (const auto& [press, key] : keys) {
    (menu.*press)(true);
    // Compares all six flags at once. A button that set a neighbour's flag, or one that was still
    // held from the round before, would show.
    std::vector<bool> held;
    for (const auto& other : keys) held.push_back(tool->*other.second);
    std::vector<bool> expected;
    for (const auto& other : keys) expected.push_back(other.second == key);
    EXPECT_EQ(held, expected);
    (menu.*press)(false);
    EXPECT_FALSE(tool->*key);
  }
  // Both start away from zero, so a reset that forgot one of them would fail.
  tool->buildGhostOffset = Vec3(0.3f, 0.f, -1.f);
  menu.Rotation = Vec3(45.f, 90.f, 0.f);
  menu.ResetTranslationAndRotation();
  EXPECT_EQ(tool->buildGhostOffset, Vec3(0.f));
  EXPECT_EQ(menu.Rotation, Vec3(0.f));
}

TEST_F(BuildMenuTest, SlidersSetThicknessAndRotationStepAndLabelThem) {
  struct Case {
    float slider, thickness, rotationValue;
    const char *thicknessLabel, *rotationLabel;
  };
  // Thickness is a tenth of the slider and the rotation step half of it: 25 gives 2.5 and 12.5.
  // The thickness label shows the slider's number and not the thickness, while the rotation label
  // shows the halved step.
  const std::vector<Case> cases = {
      {10.f, 1.f, 5.f, "10", "5"},
      {25.f, 2.5f, 12.5f, "25", "12.5"},
      {45.f, 4.5f, 22.5f, "45", "22.5"},
      {1.f, 0.1f, 0.5f, "1", "0.5"},
  };
  // The catalogue needs one block, because the menu selects it on waking and so gives the tool a
  // ghost to resize.
  BuildMenu& menu = Wake(Gamemode::Building, Catalogue({{"Wall", BuildItem::BuildItemType::Block}}));
  menu.BlockThicknessText = SceneObject::Create("Thickness")->AddComponent<ui::Text>();
  menu.RotationText = SceneObject::Create("Rotation")->AddComponent<ui::Text>();
  // GhostModel below reads the ghost's first child unchecked, so the test stops here if there is
  // none.
  ASSERT_EQ(Ghost(), "Wall");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slider);
    ui::Slider& slider = SliderAt(c.slider);
    menu.SetThickness(slider);
    menu.SetRotationValue(slider);
    EXPECT_FLOAT_EQ(menu.BlockThickness, c.thickness);
    EXPECT_FLOAT_EQ(menu.rotationValue, c.rotationValue);
    EXPECT_EQ(menu.BlockThicknessText->text, c.thicknessLabel);
    EXPECT_EQ(menu.RotationText->text, c.rotationLabel);
    // The ghost takes each new thickness.
    EXPECT_FLOAT_EQ(GhostModel().transform().localScale().y, c.thickness);
  }
}

TEST_F(BuildMenuTest, RowsAndFirstSelectionsComeOnlyInTheBuildingMode) {
  // A new catalogue for each menu, because making rows stores a row in each item's instance.
  const auto blocks = [] { return Catalogue({{"Wall", BuildItem::BuildItemType::Block}}); };
  const auto paints = [] { return Catalogue({{"Wood", BuildItem::BuildItemType::Block}}); };
  // The catalogues are filled in these modes too, so it is the mode that keeps the rows away and
  // not a lack of items.
  for (Gamemode mode : {Gamemode::Demolition, Gamemode::Siege, Gamemode::Deathmatch}) {
    SCOPED_TRACE(int(mode));
    BuildMenu& menu = Wake(mode, blocks(), paints());
    EXPECT_TRUE(menu.RotateWithPlayer);
    EXPECT_TRUE(menu.BlockRows().empty());
    EXPECT_TRUE(menu.MaterialRows().empty());
    EXPECT_EQ(menu.Selected, nullptr);
    EXPECT_EQ(menu.SelectedMaterial, nullptr);
    EXPECT_EQ(Ghost(), "");
  }
  BuildMenu& menu = Wake(Gamemode::Building, blocks(), paints());
  EXPECT_FALSE(menu.RotateWithPlayer);
  EXPECT_EQ(menu.BlockRows().size(), 1u);
  EXPECT_EQ(menu.MaterialRows().size(), 1u);
  // The first catalogue entry is selected, by a pointer into the menu's own list.
  EXPECT_EQ(menu.Selected, &menu.blocks->Items[0]);
  EXPECT_EQ(menu.SelectedMaterial, &menu.materials->Items[0]);
  EXPECT_EQ(Ghost(), "Wall");
  // The item points back at its row, which is how other tests get from a catalogue entry to its
  // row.
  EXPECT_EQ(menu.blocks->Items[0].instance.get(), menu.BlockRows()[0]->GetComponent<BuildMenuItem>());
}

TEST_F(BuildMenuTest, RowsStandInNameOrderAndSelectingOneNamesItsCataloguePosition) {
  using T = BuildItem::BuildItemType;
  BuildMenu& menu = Wake(Gamemode::Building,
                         Catalogue({{"wall", T::Block},
                                    {"Щит", T::Block},
                                    {"Barrel", T::Prop},
                                    {"арка", T::Block},
                                    {"barrel", T::Prop},
                                    {"Car", T::Vehicle},
                                    {"Ramp", T::Block},
                                    {"Road", T::Road}}),
                         Catalogue({{"Wood", T::Block}, {"brick", T::Block}, {"Concrete", T::Block}}));
  // Letter case aside, Cyrillic too; a tie goes by code units (capitals first).
  EXPECT_EQ(Names(menu.BlockRows()),
            (std::vector<std::string>{"Barrel", "barrel", "Car", "Ramp", "Road", "wall", "арка", "Щит"}));
  EXPECT_EQ(Names(menu.MaterialRows()), (std::vector<std::string>{"brick", "Concrete", "Wood"}));
  // The selection on waking follows the catalogue and not the rows: "wall" is the first entry
  // although "Barrel" is the top row.
  EXPECT_EQ(Outlined(menu.BlockRows()), (std::vector<std::string>{"wall"}));
  EXPECT_EQ(Outlined(menu.MaterialRows()), (std::vector<std::string>{"Wood"}));

  for (SceneObject* row : menu.BlockRows()) {
    auto* item = row->GetComponent<BuildMenuItem>();
    item->OnClicked();
    SCOPED_TRACE(item->item->Name);
    // The pointer must be exact, since "Barrel" and "barrel" differ only in case. This is an
    // ASSERT because the next line turns the pointer into an index.
    ASSERT_EQ(menu.Selected, item->item);
    EXPECT_EQ(menu.blocks->Items[size_t(menu.blocks->IndexOf(menu.Selected))].Name, item->item->Name);
    EXPECT_EQ(Outlined(menu.BlockRows()), (std::vector<std::string>{item->item->Name}));
    EXPECT_EQ(Ghost(), item->item->Name);
  }
  EXPECT_EQ(menu.blocks->IndexOf(menu.Selected), 1);  // "Щит", the last row, is the second entry

  // Kept to show that the ghost is the same object afterwards, not a new one that looks alike.
  const Ref<SceneObject> ghostBefore = tool->BuildGhost;
  // The top material row is "brick", which is the second catalogue entry, hence the index 1 below.
  menu.MaterialRows()[0]->GetComponent<BuildMenuItem>()->OnClickedMaterial();
  EXPECT_EQ(menu.materials->IndexOf(menu.SelectedMaterial), 1);
  EXPECT_EQ(Outlined(menu.MaterialRows()), (std::vector<std::string>{"brick"}));
  // A material leaves the ghost alone, and the block's selection too.
  EXPECT_EQ(tool->BuildGhost, ghostBefore);
  EXPECT_EQ(Outlined(menu.BlockRows()), (std::vector<std::string>{"Щит"}));

  auto shown = [&] {
    std::vector<std::string> out;
    for (SceneObject* row : menu.BlockRows())
      if (row->activeSelf()) out.push_back(row->GetComponent<BuildMenuItem>()->item->Name);
    return out;
  };
  // Despite its name this filters: rows of other types are hidden, and the rest keep their name
  // order.
  menu.SortBlocks(int32_t(T::Prop));
  EXPECT_EQ(shown(), (std::vector<std::string>{"Barrel", "barrel"}));
  menu.SortBlocks(int32_t(T::Block));
  EXPECT_EQ(shown(), (std::vector<std::string>{"Ramp", "wall", "арка", "Щит"}));
  // No entry has this type, so all rows are hidden.
  menu.SortBlocks(7);
  EXPECT_TRUE(shown().empty());
}

TEST_F(BuildMenuTest, ARowShowsItsIconOrElseItsMaterial) {
  // Wall gets a material with a texture but no icon, and Crate gets an icon. Crate also has a
  // material from Catalogue, so its case shows that the icon takes precedence.
  auto blocks = Catalogue({{"Wall", BuildItem::BuildItemType::Block}, {"Crate", BuildItem::BuildItemType::Prop}});
  blocks->Items[0].material->color = Color(0.2f, 0.4f, 0.6f, 1.f);
  blocks->Items[0].material->mainTexture = std::make_shared<render::Texture>(4, 4);
  blocks->Items[1].Icon = std::make_shared<render::Texture>(8, 8);
  BuildMenu& menu = Wake(Gamemode::Building, blocks);
  // The menu shares this catalogue, so the rows made on waking can be reached through the test's
  // own pointer.
  const auto* wall = blocks->Items[0].instance.get();
  const auto* crate = blocks->Items[1].instance.get();
  ASSERT_TRUE(wall && crate);
  // The picture is expected as the row's first child.
  SceneObject& wallPicture = wall->transform().children().front()->gameObject();
  SceneObject& cratePicture = crate->transform().children().front()->gameObject();
  auto* raw = wallPicture.GetComponent<ui::RawImage>();
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->texture, blocks->Items[0].material->mainTexture);
  EXPECT_EQ(raw->color, blocks->Items[0].material->color);
  // The two kinds of picture exclude each other: a raw image for a material's texture, a plain
  // image for an icon.
  EXPECT_EQ(wallPicture.GetComponent<ui::Image>(), nullptr);
  auto* image = cratePicture.GetComponent<ui::Image>();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->sprite, blocks->Items[1].Icon);
  EXPECT_EQ(menu.BlockRows().size(), 2u);
}

TEST_F(BuildMenuTest, OnePanelIsOpenAtATimeAndHoldsThePointerWhileOpen) {
  BuildMenu& menu = Wake(Gamemode::Building);
  struct Step {
    void (BuildMenu::*press)();
    bool build, material;
    const char* cursor;
  };
  // Opening one panel closes the other, and the pointer is locked again only when both are closed.
  // Step 2 goes straight from the block panel to the material panel, so it must report "free"
  // without a "locked" in between.
  const std::vector<Step> steps = {
      {&BuildMenu::ToggleMenu, true, false, "free"},
      {&BuildMenu::ToggleMaterialMenu, false, true, "free"},
      {&BuildMenu::ToggleMaterialMenu, false, false, "locked"},
      {&BuildMenu::ToggleMaterialMenu, false, true, "free"},
      {&BuildMenu::ToggleMenu, true, false, "free"},
      {&BuildMenu::ToggleMenu, false, false, "locked"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    (menu.*steps[i].press)();
    EXPECT_EQ(menu.BuildMenuOpened(), steps[i].build);
    EXPECT_EQ(menu.MaterialMenuOpened(), steps[i].material);
    // Exactly one pointer call for each press, and none while the menu woke.
    ASSERT_EQ(cursor.size(), i + 1);
    EXPECT_EQ(cursor.back(), steps[i].cursor);
  }
}

}  // namespace
