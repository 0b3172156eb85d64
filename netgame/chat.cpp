/*
 * Keeps a scrolling box of text rows and passes typed lines between peers by way of the host. On
 * the host SendChatMessage cleans, names, writes and broadcasts the line; a client only sends its
 * raw text and sees the line when MessageToClients brings it back. MessageToServer receives that
 * text on the host, looks up the sender, cleans and counts the line, then broadcasts it. Lines to
 * be shown end in WriteToBox, which records each row in rows_, and ToggleChat walks rows_ to bring
 * the rows in step with ChatOpened.
 */
#include "netgame/chat.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/game_seams.h"
#include "netgame/networking.h"
#include "netgame/relay_manager.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/input/input.h"
#include "platform/scene/resources.h"
#include "platform/ui/canvas.h"
#include "platform/ui/scroll_rect.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "shell/language_manager.h"
#include "shell/main_menu.h"
#include "world/destroy_timer.h"

using engine::Log;
using engine::Ref;
using engine::SceneObject;

constinit thread_local Ref<Chat> Chat::instance;

namespace {

// A line from a client, fit to be shown: cut to a whole character within the
// limit, every line break and other control character made a blank (so that
// one message cannot pose as a second line), nothing left but blanks: none.
std::optional<std::string> CleanLine(const std::string& raw) {
  const std::string cut = engine::TruncateUtf16(engine::SanitizeUtf8(raw), Chat::kMaxLineUnits);
  std::string out;
  out.reserve(cut.size());
  for (size_t pos = 0; pos < cut.size();) {
    char32_t c = engine::DecodeUtf8(cut, pos);
    // Covers the control ranges, DEL and the Unicode line and paragraph separators, each replaced
    // by one blank: a line break between "hi" and "Bob" gives "hi Bob".
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) c = U' ';
    engine::AppendUtf8(out, c);
  }
  // Trimming serves only this test; a line that passes keeps its outer blanks.
  if (engine::Trim(out).empty()) return std::nullopt;
  return out;
}

engine::ui::Text* RowText(SceneObject& row) {
  return row.GetComponentInChildren<engine::ui::Text>(true);
}

}  // namespace

// ---- lifetime ----

void Chat::Awake() {
  if (ChatField) ChatField->characterLimit = int(kMaxLineUnits);
  // Return in the field sends, as the send button does.
  if (ChatField) {
    // Remembered apart from ChatField, so that OnDestroy unsubscribes from the very field that was
    // subscribed to.
    endEditField_ = ChatField;
    Ref<Chat> self(this);
    endEditHandle_ = ChatField->onEndEdit.Subscribe(
        [self] { return bool(self); },
        [self](const std::string&) {
          // The end of editing alone does not send. Without the key test, leaving the field in
          // another way would send a half-typed line.
          if (engine::Input::GetKeyDown(engine::Key::Return) || engine::Input::GetKeyDown(engine::Key::KeypadEnter))
            self->SendChatMessage();
        });
  }
}

void Chat::OnEnable() {
  engine::ui::Canvas::ForceUpdateCanvases();
  instance = this;
  if (SendButton) SendButton->SetActive(ChatOpened);
  if (ChatField) ChatField->gameObject().SetActive(ChatOpened);
}

void Chat::OnDestroy() {
  if (engine::ui::InputField* field = endEditField_.get()) field->onEndEdit.Unsubscribe(endEditHandle_);
}

void Chat::OnNetworkSpawn() {
  RelayManager* relay = RelayManager::instance.get();
  if (!RelayManager::InLobby || !RelayManager::IsLobbyOwner || !relay || !relay->LobbyIn.isPrivate) return;
  // Goes to the local box and is not broadcast, so the code appears only on the lobby owner's
  // peer.
  WriteToBox(LanguageManager::GetLocalizedString("Lobby code:") + " " + relay->LobbyIn.lobbyCode);
}

// ---- the box ----

void Chat::WriteToBox(const std::string& line) {
  const engine::Template* row = engine::Resources::Load(kRowTemplate);
  if (!row || !Content) {
    Log::Error("Chat: no row template or no parent for rows");
    return;
  }
  SceneObject* copy = engine::Instantiate(*row, &Content->transform());
  if (MessagesGoUp) {
    copy->transform().SetLocalRotation(engine::Euler(0.f, 0.f, 180.f));
    copy->transform().SetAsFirstSibling();
  }
  engine::ui::Text* label = RowText(*copy);
  if (label) label->color = ChatOpened ? ActiveColor : HiddenColor;
  if (MessagesDisappear) {
    auto* timer = copy->AddComponent<DestroyTimer>();
    timer->seconds = kRowSeconds;
    // The row is to be hidden when its time is up, not destroyed, since ToggleChat shows it again.
    timer->Disable = true;
    // Written in front of the reader: it waits until the chat closes.
    if (ChatOpened) timer->Pause();
  }
  if (label) label->text = line;
  rows_.push_back(Ref<SceneObject>(copy));
  // A flood or a long match must not grow the box without end.
  while (rows_.size() > kMaxRows) {
    // The front is the oldest row: the 101st line pushes out the first. A Ref that is already
    // empty is just dropped.
    if (SceneObject* old = rows_.front().get()) engine::Destroy(old);
    rows_.pop_front();
  }
  // Laid out at once: the row gets its width, then the height its wrapped line needs.
  engine::ui::Canvas::ForceUpdateCanvases();
  if (auto* rect = copy->GetComponent<engine::ui::UiRect>(); rect && label)
    rect->sizeDelta.y = std::max(rect->sizeDelta.y, label->preferredHeight());
  // A second layout pass, so that the scroll below reckons with the row's new height.
  engine::ui::Canvas::ForceUpdateCanvases();
  ScrollToNewest();
}

void Chat::ScrollToNewest() {
  if (!Content) return;
  if (auto* view = Content->GetComponentInParent<engine::ui::ScrollRect>())
    view->SetVerticalNormalizedPosition(MessagesGoUp ? 1.f : 0.f);
}

void Chat::ShowOpenState() {
  if (SendButton) SendButton->SetActive(ChatOpened);
  if (ChatField) ChatField->gameObject().SetActive(ChatOpened);
  if (content) content->raycastTarget = ChatOpened;
  if (Background) Background->SetActive(ChatOpened);
}

void Chat::ToggleChat() {
  ChatOpened = !ChatOpened;
  if (ChatOpened) {
    Seams().unlockAndShowCursor();
  } else if (!Seams().deathmatchWeaponSelectionOpened()) {
    // Closing the chat leaves the cursor free while the weapon selection is open, because that
    // still needs the pointer.
    Seams().lockAndHideCursor();
  }
  ShowOpenState();
  if (ChatOpened && ChatField) ChatField->ActivateInputField();
  // Opening brings back rows that have hidden themselves and holds their timers; closing lets the
  // timers run again. A row without a timer only changes colour.
  for (const Ref<SceneObject>& ref : rows_) {
    SceneObject* row = ref.get();
    if (!row) continue;
    DestroyTimer* timer = row->GetComponent<DestroyTimer>();
    if (ChatOpened) {
      row->SetActive(true);
      if (timer) timer->Pause();
    } else if (timer) {
      timer->Resume();
    }
    if (engine::ui::Text* label = RowText(*row)) label->color = ChatOpened ? ActiveColor : HiddenColor;
  }
  engine::ui::Canvas::ForceUpdateCanvases();
  ScrollToNewest();
}

void Chat::SendChatMessage() {
  engine::ui::InputField* field = text ? text.get() : ChatField.get();
  if (!field || field->text().empty()) return;
  const std::string input = field->text();
  if (Networking::isHost()) {
    if (std::optional<std::string> line = CleanLine(input)) {
      const std::string named = "(" + MainMenu::PlayerName() + "): " + *line;
      // The host must write its own line here, because MessageToClients skips the host.
      WriteToBox(named);
      MessageToClients_ClientRpc(named);
    }
  } else {
    Log::Info("notHost " + input);
    MessageToServer_ServerRpc(input);
  }
  field->SetText("");
  if (MessagesDisappear) ToggleChat();
}

void Chat::OnChatMessageReceived(const std::string& msg, const std::string& sender) {
  WriteToBox("(" + sender + "): " + msg);
}

void Chat::MessageFromPlayer(const std::string& nick, const std::string& mesg) {
  WriteToBox("(" + nick + "): " + mesg);
}

void Chat::Clear() {
  if (Content)
    for (engine::Transform* row : std::vector<engine::Transform*>(Content->transform().children()))
      engine::Destroy(&row->gameObject());
  // The destroyed rows leave the record too, so that they no longer count towards kMaxRows.
  rows_.clear();
}

void Chat::SendServerChatMessage(const std::string& line) {
  Chat* chat = instance.get();
  if (Networking::RunningSingleplayer() || !chat || line.empty()) return;
  if (!Networking::isHost()) return;
  chat->WriteToBox(line);
  chat->MessageToClients_ClientRpc(line);
}

// ---- remote calls ----

bool Chat::TakeLine(uint64_t senderId) {
  // A sliding window per sender. After lines at 0, 1, 2, 3 and 4 seconds, one at 4.5 is refused;
  // at 5 the first has left the window and a new one is taken. Refused lines are not recorded, so
  // they do not prolong the wait.
  Sender& sender = senders_[senderId];
  const float now = engine::Time::unscaledTime();
  while (!sender.times.empty() && now - sender.times.front() >= kLineWindow) sender.times.pop_front();
  if (int(sender.times.size()) >= kMaxLinesPerWindow) {
    if (!sender.warned)
      Log::Warning(engine::Str("chat: client ", senderId, " sends too many lines; the rest of them are dropped"));
    sender.warned = true;
    return false;
  }
  sender.times.push_back(now);
  // One entry means that no earlier accepted line is left in the window. Only then may the warning
  // be logged again, which keeps a steady flood from filling the log.
  if (sender.times.size() == 1) sender.warned = false;
  return true;
}

void Chat::MessageToServer(const std::string& msg, const RpcContext& rpc) {
  if (!IsServer()) return;
  Networking* central = Networking::instance.get();
  std::optional<PlayerData> record = central ? central->GetPlayer(rpc.senderClientId) : std::nullopt;
  if (!record) {
    Log::Error("Player not found");
    return;
  }
  std::optional<std::string> line = CleanLine(msg);
  // The order matters: a blank line is dropped before TakeLine and uses up none of the sender's
  // allowance, and an unknown sender never gets an entry in senders_.
  if (!line || !TakeLine(rpc.senderClientId)) return;
  Log::Info("msg " + *line);
  const std::string name = record->GetName();
  OnChatMessageReceived(*line, name);
  MessageToClients_ClientRpc("(" + name + "): " + *line);
}

void Chat::MessageToClients(const std::string& msg) {
  // The host wrote the line before broadcasting it; without this return it would appear there
  // twice.
  if (Networking::isHost()) return;
  WriteToBox(msg);
}
