#include "content/content.h"

#include "platform/scene/runtime.h"

namespace content {

void Install() {
  using namespace engine;
  Application::SetVersion("0.1.0");
  // The main menu; its objects come with the menu itself.
  SceneManager::Register(0, "MainMenu", [] { SceneObject::Create("Main Menu"); });
}

}  // namespace content
