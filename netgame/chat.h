#pragma once
// Chat: a box of text lines in the lobby room and in every game scene.
// Players type lines; the host puts the sender's name in front and sends
// each line to everybody, and writes its own lines (joins, departures,
// kicks, kills) through the same box. Only the host broadcasts, so every peer
// shows the same lines in the same order. A single-player game writes no
// system lines.
//
// A client's line is outside input: the host cuts it, replaces line breaks
// and other control characters, drops empty ones and takes only a few lines
// per sender in a while. Each box keeps its newest rows only.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "platform/core/math.h"
#include "platform/net/network_component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"

class Chat : public engine::net::NetworkComponent {
 public:
  static constexpr const char* kRowTemplate = "Ui/ChatMessage";
  // A row hides this long after it was written (or shown again) while the chat is closed.
  static constexpr float kRowSeconds = 5.f;
  // A box keeps this many rows; older ones go.
  static constexpr size_t kMaxRows = 100;
  // A client's line is cut to this many UTF-16 units.
  static constexpr size_t kMaxLineUnits = 200;
  // At most this many lines from one sender in any kLineWindow seconds.
  static constexpr int kMaxLinesPerWindow = 5;
  static constexpr float kLineWindow = 5.f;

  // The chat enabled last.
  static constinit thread_local engine::Ref<Chat> instance;

  // Set with the scene.
  // Parent of the rows, inside a scroll view.
  engine::Ref<engine::SceneObject> Content;
  // The line being typed.
  engine::Ref<engine::ui::InputField> text;
  // Newest line on top: rows turned upside down and put first.
  bool MessagesGoUp = false;
  // Rows hide themselves kRowSeconds after they were written while the chat is closed.
  bool MessagesDisappear = false;
  bool ChatOpened = true;
  // Shown and focused while open.
  engine::Ref<engine::ui::InputField> ChatField;
  engine::Ref<engine::SceneObject> SendButton;
  // The panel; it takes pointer input only while open.
  engine::Ref<engine::ui::Image> content;
  engine::Color ActiveColor{1.f, 1.f, 1.f, 1.f};
  engine::Color HiddenColor{1.f, 1.f, 1.f, 0.5f};
  engine::Ref<engine::SceneObject> Background;

  // Any client: the host names the line after the sender's record and sends it to everybody.
  ServerRpc<std::string> MessageToServer_ServerRpc{this, "MessageToServer_ServerRpc", &Chat::MessageToServer,
                                                   RpcCaller::Any};
  // Host to all: every peer but the host writes the line.
  ClientRpc<std::string> MessageToClients_ClientRpc{this, "MessageToClients_ClientRpc", &Chat::MessageToClients};

  // A system line in every chat: host only, never in single player.
  static void SendServerChatMessage(const std::string& line);

  void WriteToBox(const std::string& line);
  void ToggleChat();
  // The send button (and Return in the field).
  void SendChatMessage();
  void OnChatMessageReceived(const std::string& msg, const std::string& sender);
  void MessageFromPlayer(const std::string& nick, const std::string& mesg);
  void Clear();

  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;
  void OnNetworkSpawn() override;

 private:
  void MessageToServer(const std::string& msg, const RpcContext& rpc);
  void MessageToClients(const std::string& msg);
  // Whether this sender may send one more line now (and counts it).
  bool TakeLine(uint64_t sender);
  void ScrollToNewest();
  void ShowOpenState();

  std::deque<engine::Ref<engine::SceneObject>> rows_;
  // Host: when each sender's recent lines came, and whether it was warned.
  struct Sender {
    std::deque<float> times;
    bool warned = false;
  };
  std::map<uint64_t, Sender> senders_;
  engine::Event<const std::string&>::Handle endEditHandle_ = 0;
  engine::Ref<engine::ui::InputField> endEditField_;
};
