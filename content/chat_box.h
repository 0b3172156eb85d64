#pragma once
// The chat's box as the scenes place it: a panel with the rows' scroll view,
// the typing field and the send button, and the template of one row.
#include "platform/core/math.h"

class Chat;
namespace engine {
class SceneObject;
}

namespace content {

struct ChatBoxLook {
  // In the parent: anchor and pivot, position, size.
  engine::Vec2 anchor{0.f, 1.f};
  engine::Vec2 pivot{0.f, 1.f};
  engine::Vec2 position{0.f};
  engine::Vec2 size{460.f, 260.f};
  bool messagesGoUp = false;
  bool messagesDisappear = false;
  bool opened = true;
  // A dark backdrop shown while open.
  bool background = false;
};

// The chat (with its network object) under `parent`.
Chat* BuildChatBox(engine::SceneObject* parent, const ChatBoxLook& look);

// Registers the row template "Ui/ChatMessage".
void InstallChatBox();

}  // namespace content
