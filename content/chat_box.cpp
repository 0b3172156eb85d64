/*
 * Builds the chat's object tree from a ChatBoxLook and wires it into a Chat component. The
 * backdrop, scroll view and typing field are made first, then the Chat, then the send button,
 * whose click handler needs the Chat; the references are filled in last. No rows are made here:
 * their builder is registered as a template under Chat::kRowTemplate. The open state is applied to
 * the Chat, the panel and the backdrop together, so the three start in agreement.
 */
#include "content/chat_box.h"

#include "content/menu_style.h"
#include "netgame/chat.h"
#include "platform/net/network_object.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"

namespace content {
namespace {
using namespace engine;
using namespace engine::ui;
using namespace content::menu_style;

constexpr float kRowHeight = 26.f;
// Height of both the typing field and the send button; the scroll view's bottom inset is derived
// from it too.
constexpr float kFieldHeight = 44.f;

// One line: a text as wide as the box, as high as its wrapped lines.
void BuildChatRow(SceneObject& root) {
  root.layer = kUiLayer;
  root.AddComponent<UiRect>()->sizeDelta = Vec2(440.f, kRowHeight);
  auto* text = root.AddComponent<Text>();
  text->fontSize = 18;
  text->alignment = TextAnchor::MiddleLeft;
  // Rows let the pointer through, so that a drag begun on a message reaches the panel behind it.
  text->raycastTarget = false;
  text->shadow = true;
  text->shadowColor = Color(0.f, 0.f, 0.f, 0.8f);
}

}  // namespace

Chat* BuildChatBox(SceneObject* parent, const ChatBoxLook& look) {
  SceneObject* box = DefaultControls::CreateRect(parent, "Chat");
  box->GetComponent<UiRect>()->Place(look.anchor, look.pivot, look.position, look.size);
  box->AddComponent<net::NetworkObject>();

  // Stays null when the look asks for no backdrop; the Chat is then given that null, and the
  // activation at the end is skipped.
  SceneObject* background = nullptr;
  if (look.background) {
    background = DefaultControls::CreatePanel(box, "Background", Color(0.f, 0.f, 0.f, 0.45f));
    background->GetComponent<Image>()->raycastTarget = false;
  }

  SceneObject* view = DefaultControls::CreateScrollView(box, "Messages", look.size);
  // Leaves 44 + 8 = 52 units at the bottom for the field and button; in the default box of 260 the
  // messages keep 208.
  view->GetComponent<UiRect>()->Stretch(Vec2(0.f, kFieldHeight + 8.f), Vec2(0.f));
  auto* panel = view->GetComponent<Image>();
  // With a backdrop the panel is fully transparent, but its image stays because it is what
  // receives the drags.
  panel->color = Color(1.f, 1.f, 1.f, look.background ? 0.f : 0.05f);
  // The panel itself takes the drags, and only while open.
  SceneObject* viewport = &view->transform().Find("Viewport")->gameObject();
  viewport->GetComponent<Image>()->raycastTarget = false;
  SceneObject* rows = &view->transform().Find("Viewport/Content")->gameObject();
  auto* column = rows->GetComponent<VerticalLayoutGroup>();
  column->spacing = 2.f;
  column->padding = Padding{8.f, 8.f, 4.f, 4.f};

  SceneObject* fieldObject = DefaultControls::CreateInputField(box, "ChatField", "Message");
  // In the default width of 460 the field gets 340 and the button 112, which leaves a gap of 8
  // between them.
  fieldObject->GetComponent<UiRect>()->Place(Vec2(0.f), Vec2(0.f), Vec2(0.f), Vec2(look.size.x - 120.f, kFieldHeight));
  auto* field = fieldObject->GetComponent<InputField>();

  Chat* chat = box->AddComponent<Chat>();
  // The click handler tests this reference first, so a click does nothing once the chat is gone.
  Ref<Chat> self(chat);
  SceneObject* send = DefaultControls::CreateButton(box, "SendButton", "Send", [self] {
    if (self) self->SendChatMessage();
  });
  send->GetComponent<UiRect>()->Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(0.f), Vec2(112.f, kFieldHeight));
  send->GetComponent<Image>()->color = kAccent;
  Text* label = send->GetComponentInChildren<Text>(true);
  label->fontSize = 20;
  label->color = kInk;

  // Content and content are different things: the first is the parent of the rows, the second the
  // panel's image. The two text fields both refer to the one input field.
  chat->Content = rows;
  chat->text = field;
  chat->ChatField = field;
  chat->SendButton = send;
  chat->content = panel;
  chat->Background = background;
  chat->MessagesGoUp = look.messagesGoUp;
  chat->MessagesDisappear = look.messagesDisappear;
  chat->ChatOpened = look.opened;
  // Setting ChatOpened above is a plain assignment, so the panel and the backdrop are brought into
  // line by hand.
  panel->raycastTarget = look.opened;
  if (background) background->SetActive(look.opened);
  return chat;
}

void InstallChatBox() {
  Resources::Register(Chat::kRowTemplate, BuildChatRow);
}

}  // namespace content
