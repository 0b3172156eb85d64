/*
 * Builds the table of players shown during a match and the template for its rows.
 * InstallPlayerStats registers the row builder under the name StatisticsTab holds for it, while
 * BuildStatisticsPanel puts the window, its StatisticsTab component and the button that opens it
 * on a canvas. The tab receives the scroll view's content object as the place for its rows.
 * Headings and rows both go through Column with the same offsets, so a column moved in one must be
 * moved in the other.
 */
#include "content/player_stats.h"

#include "content/content.h"
#include "content/menu_style.h"
#include "modes/statistics_tab.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "shell/localized_text.h"

namespace content {
namespace {
using namespace engine;
using namespace engine::ui;
using namespace content::menu_style;

constexpr float kRowWidth = 700.f;

// Anchors the text to the parent's left edge at mid-height, with x measured from that edge. It
// takes no pointer hits, so a label never blocks a control or the scrolling beneath it.
Text* Column(SceneObject* parent, const std::string& name, float x, float width, TextAnchor align, int size = 22) {
  SceneObject* o = DefaultControls::CreateText(parent, name, "", size, align, Vec2(width, 40.f));
  RectOf(o).Place(Vec2(0.f, 0.5f), Vec2(0.f, 0.5f), Vec2(x, 0.f), Vec2(width, 40.f));
  Text* t = o->GetComponent<Text>();
  t->color = kInk;
  t->raycastTarget = false;
  return t;
}

// One player: platform icon, owner mark, name, kills, deaths and the host's kick button.
void BuildPlayerStatsRow(SceneObject& root) {
  root.layer = kUiLayer;
  root.AddComponent<UiRect>()->sizeDelta = Vec2(kRowWidth, 52.f);
  root.AddComponent<Image>()->color = kButton;
  auto* row = root.AddComponent<PlayerStatistic>();
  // The button's callback holds this reference and tests it before use, so a click that arrives
  // after the row is gone does nothing.
  Ref<PlayerStatistic> self(row);
  SceneObject* platform = DefaultControls::CreateImage(&root, "Platform", Color::White(), Vec2(36.f));
  RectOf(platform).Place(Vec2(0.f, 0.5f), Vec2(0.f, 0.5f), Vec2(10.f, 0.f), Vec2(36.f));
  platform->GetComponent<Image>()->raycastTarget = false;
  SceneObject* owner = DefaultControls::CreateImage(&root, "OwnerMark", kAccent, Vec2(14.f));
  RectOf(owner).Place(Vec2(0.f, 0.5f), Vec2(0.f, 0.5f), Vec2(54.f, 0.f), Vec2(14.f));
  owner->GetComponent<Image>()->raycastTarget = false;
  // The columns share out the row's 700 units: the name takes 78 to 378, kills 390 to 480 and
  // deaths 480 to 570. The kick button, placed from the right edge, fills 580 to 690, so widening
  // a column soon runs into it.
  row->Name = Column(&root, "Name", 78.f, 300.f, TextAnchor::MiddleLeft);
  row->Kills = Column(&root, "Kills", 390.f, 90.f, TextAnchor::MiddleCenter);
  row->Deaths = Column(&root, "Deaths", 480.f, 90.f, TextAnchor::MiddleCenter);
  SceneObject* kick = DefaultControls::CreateButton(&root, "KickButton", "Kick", [self] {
    if (self) self->Kick();
  });
  kick->GetComponentInChildren<Text>(true)->gameObject().AddComponent<LocalizedText>();
  RectOf(kick).Place(Vec2(1.f, 0.5f), Vec2(1.f, 0.5f), Vec2(-10.f, 0.f), Vec2(110.f, 40.f));
  kick->GetComponent<Image>()->color = kError;
  row->KickButton = kick;
  row->OnwerImg = owner;
  row->platformImg = platform->GetComponent<Image>();
  row->platformIcons = PlatformIcons();
}

// A column label in smaller, muted type. The text is set before LocalizedText is added, so the
// component starts out with its wording in place.
Text* Heading(SceneObject* parent, const std::string& name, const std::string& text, float x, float width,
              TextAnchor align) {
  Text* t = Column(parent, name, x, width, align, 18);
  t->text = text;
  t->color = kMuted;
  t->gameObject().AddComponent<LocalizedText>();
  return t;
}

}  // namespace

void BuildStatisticsPanel(SceneObject* canvas) {
  SceneObject* tab = DefaultControls::CreateRect(canvas, "StatisticsTab");
  RectOf(tab).Stretch();
  // First child: the panel the tab shows and hides.
  SceneObject* panel = DefaultControls::CreatePanel(tab, "Panel", Color(0.f, 0.f, 0.f, 0.55f));
  SceneObject* window = DefaultControls::CreateImage(panel, "Window", Color(0.1f, 0.11f, 0.14f, 0.97f));
  // The extra 40 leaves a margin of 20 on either side of a row, which is the x offset used for the
  // header and the list below.
  RectOf(window).Place(Vec2(0.5f), Vec2(0.5f), Vec2(0.f), Vec2(kRowWidth + 40.f, 520.f));
  SceneObject* title = DefaultControls::CreateText(window, "Title", "Players", 28, TextAnchor::MiddleLeft);
  RectOf(title).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(20.f, -12.f), Vec2(400.f, 44.f));
  title->GetComponent<Text>()->color = kInk;
  title->AddComponent<LocalizedText>();
  SceneObject* header = DefaultControls::CreateRect(window, "Header");
  // The header has the list's left edge and width, which is what lets the headings use the row's
  // own column offsets.
  RectOf(header).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(20.f, -60.f), Vec2(kRowWidth, 30.f));
  Heading(header, "NameHeading", "Name", 78.f, 300.f, TextAnchor::MiddleLeft);
  Heading(header, "KillsHeading", "Kills", 390.f, 90.f, TextAnchor::MiddleCenter);
  Heading(header, "DeathsHeading", "Deaths", 480.f, 90.f, TextAnchor::MiddleCenter);
  SceneObject* list = DefaultControls::CreateScrollView(window, "PlayerList", Vec2(kRowWidth, 400.f));
  // The list starts 96 below the window's top, under the header that ends at 90, and its 404 units
  // end at 500, leaving 20 at the bottom.
  RectOf(list).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(20.f, -96.f), Vec2(kRowWidth, 404.f));
  list->GetComponent<Image>()->color = Color(1.f, 1.f, 1.f, 0.04f);
  // This path relies on the child names that CreateScrollView gives its parts. Rows belong under
  // Content, whose layout group stacks them.
  SceneObject* rows = &list->transform().Find("Viewport/Content")->gameObject();
  rows->GetComponent<VerticalLayoutGroup>()->spacing = 6.f;

  auto* statistics = tab->AddComponent<StatisticsTab>();
  // Shared by the close and open buttons; both test it first, since the open button hangs on the
  // canvas and not under the tab.
  Ref<StatisticsTab> self(statistics);
  SceneObject* close = DefaultControls::CreateButton(window, "Close", "X", [self] {
    if (self) self->Hide();
  });
  RectOf(close).Place(Vec2(1.f, 1.f), Vec2(1.f, 1.f), Vec2(-12.f, -12.f), Vec2(44.f, 44.f));
  close->GetComponent<Image>()->color = kButton;
  close->GetComponentInChildren<Text>(true)->color = kInk;
  statistics->playerList = rows;

  // On the game screen, beside the pause and chat buttons.
  SceneObject* open = DefaultControls::CreateButton(canvas, "PlayersButton", "Players", [self] {
    if (self) self->Show();
  });
  open->GetComponentInChildren<Text>(true)->gameObject().AddComponent<LocalizedText>();
  // Measured from the canvas's top right corner: the button covers 340 to 460 units from the right
  // edge.
  RectOf(open).Place(Vec2(1.f, 1.f), Vec2(1.f, 1.f), Vec2(-340.f, -20.f), Vec2(120.f, 44.f));
  open->GetComponent<Image>()->color = Color(0.f, 0.f, 0.f, 0.45f);
  open->GetComponentInChildren<Text>(true)->color = kInk;
  // The table covers the button while open.
  open->transform().SetAsFirstSibling();
}

// Has to run before the first row is requested, because the template is looked up by its
// registered name.
void InstallPlayerStats() {
  Resources::Register(StatisticsTab::kRowTemplate, BuildPlayerStatsRow);
}

}  // namespace content
