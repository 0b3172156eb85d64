/*
 * Turns the central object's player list into sorted rows under playerList. Start subscribes to
 * the list and builds the table once; after that each change event leads to UpdateTab, which
 * discards the old rows, fills one new row per player through PlayerStatistic::Setup and then
 * orders them. A row works on its own copy of the entry, and Kick takes the player's Id from that
 * copy.
 */
#include "modes/statistics_tab.h"

#include <algorithm>
#include <string>

#include "netgame/networking.h"
#include "platform/scene/resources.h"

using engine::Ref;
using engine::SceneObject;

constinit thread_local Ref<StatisticsTab> StatisticsTab::instance;

// ---- the panel ----

void StatisticsTab::Awake() {
  instance = this;
  Hide();
}

void StatisticsTab::Start() {
  if (Networking* central = Networking::instance.get()) {
    subscribedTo_ = central;
    Ref<StatisticsTab> self(this);
    handle_ = central->PlayersN.onListChanged.Subscribe(
        [self] { return bool(self); },
        [self](const engine::net::NetworkListEvent<PlayerData>& e) { self->playerListChanged(e); });
  }
  UpdateTab();
}

void StatisticsTab::OnDestroy() {
  // Goes through the object subscribed to in Start, since Networking::instance may be empty or
  // another object by now.
  if (Networking* central = subscribedTo_.get()) central->PlayersN.onListChanged.Unsubscribe(handle_);
}

// Show and Hide switch this child and not the component's own object, so the table keeps following
// the list while hidden.
SceneObject* StatisticsTab::Panel() const {
  const std::vector<engine::Transform*>& children = transform().children();
  return children.empty() ? nullptr : &children.front()->gameObject();
}

void StatisticsTab::Show() {
  if (SceneObject* panel = Panel()) panel->SetActive(true);
}

void StatisticsTab::Hide() {
  if (SceneObject* panel = Panel(); panel && panel->activeSelf()) panel->SetActive(false);
}

bool StatisticsTab::TabOpened() const {
  SceneObject* panel = Panel();
  return panel && panel->activeSelf();
}

void StatisticsTab::playerListChanged(const engine::net::NetworkListEvent<PlayerData>&) {
  UpdateTab();
}

void StatisticsTab::UpdateTab() {
  Networking* central = Networking::instance.get();
  if (!central || !playerList) return;
  // Walks a copy of the child list, because destroying rows may change the original during the
  // loop.
  for (engine::Transform* row : std::vector<engine::Transform*>(playerList->transform().children()))
    engine::Destroy(&row->gameObject());
  const engine::Template* row = engine::Resources::Load(kRowTemplate);
  if (!row) return;
  std::vector<PlayerStatistic*> rows;
  for (const PlayerData& p : central->GetPlayers()) {
    SceneObject* copy = engine::Instantiate(*row, &playerList->transform());
    if (auto* stat = copy->GetComponent<PlayerStatistic>()) {
      stat->Setup(p);
      rows.push_back(stat);
    }
  }
  // Stable, so equal scores keep the order of the player list: kills of 3, 5, 3 give the second
  // player, then the first, then the third.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const PlayerStatistic* a, const PlayerStatistic* b) { return a->data.kills > b->data.kills; });
  for (size_t i = 0; i < rows.size(); ++i) rows[i]->transform().SetSiblingIndex(int(i));
}

// ---- a row ----

void PlayerStatistic::Setup(const PlayerData& pd) {
  data = pd;
  UpdateInfo();
  const bool ofHost = data.Id == Networking::serverId();
  if (KickButton) KickButton->SetActive(Networking::isHost() && !ofHost);
  if (OnwerImg) OnwerImg->SetActive(ofHost);
  if (platformImg) {
    // Platform numbers start at 1. With three icons, 1 to 3 pick indices 0 to 2, while 0 or 4
    // hides the image.
    const bool known = data.platform >= 1 && size_t(data.platform) <= platformIcons.size();
    platformImg->gameObject().SetActive(known);
    if (known) platformImg->sprite = platformIcons[size_t(data.platform - 1)];
  }
}

void PlayerStatistic::UpdateInfo() {
  if (Name) Name->text = data.GetName();
  if (Kills) Kills->text = std::to_string(data.kills);
  if (Deaths) Deaths->text = std::to_string(data.deaths);
}

void PlayerStatistic::Kick() {
  // Setup hides the button on other peers, but Kick is public and so checks for itself.
  if (!Networking::isHost()) return;
  if (Networking* central = Networking::instance.get()) central->KickForGood(data.Id, kKickReason);
}
