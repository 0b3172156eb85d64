// A bot drawn for real offscreen on "Flat": its body's colour shows, and the
// model of the weapon it holds, until it holds another.
#include <gtest/gtest.h>

#include <functional>

#include "content/bots.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "modes/ai_weapons.h"
#include "platform/render/camera.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "tests/platform/render/offscreen.h"

using namespace engine;

namespace {

class BotPictureTest : public render_test::Offscreen {
 protected:
  // Pixels whose colour passes `test` (channels 0 to 1).
  static int Count(const storage::Image& shot, const std::function<bool(float r, float g, float b)>& test) {
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Pixel p = At(shot, x, y);
        n += test(float(p[0]) / 255.f, float(p[1]) / 255.f, float(p[2]) / 255.f);
      }
    return n;
  }
  // The bot's red shirt.
  static bool Shirt(float r, float g, float b) { return r > 0.2f && g < 0.5f * r && b < 0.45f * r; }
  // The shotgun's brown stock.
  static bool Stock(float r, float g, float b) { return r > 0.15f && g > 0.5f * r && g < 0.8f * r && b < 0.45f * r; }
};

TEST_F(BotPictureTest, TheBotsBodyAndTheHeldWeaponsModelShow) {
  content::Install();
  runtime->LoadSceneNow(content::kFlatScene);
  // The button panel would cover the pixels the figure is judged by.
  if (SceneObject* hud = SceneObject::Find("GameCanvas")) hud->SetActive(false);
  // Seen from the front, 2.5 m away, at chest height.
  SceneObject* eye = SceneObject::Create("Bot camera");
  auto* camera = eye->AddComponent<render::Camera>();
  camera->depth = 5.f;
  eye->transform().SetPositionAndRotation(Vec3(0.f, 1.3f, 10.f), LookRotation(Vec3(0.f, 0.f, 1.f)));
  runtime->RunFrames(3);
  const storage::Image empty = Capture();

  SceneObject* bot =
      Instantiate(*Resources::Load(content::kBotBodyTemplatePath), Vec3(0.f, 0.f, 12.5f), Euler(0.f, 200.f, 0.f));
  AiWeapons* weapons = bot->GetComponent<AiWeapons>();
  weapons->SwitchWeapon(*weapons->Find("Shotgun"));
  runtime->RunFrames(3);
  const storage::Image shotgun = Capture();
  weapons->SwitchWeapon(*weapons->Find("Pistol"));
  runtime->RunFrames(3);
  const storage::Image pistol = Capture();

  EXPECT_EQ(Count(empty, Shirt), 0);
  EXPECT_GT(Count(shotgun, Shirt), 300);
  EXPECT_GT(Count(pistol, Shirt), 300);
  EXPECT_LT(Count(empty, Stock), 5);
  EXPECT_GT(Count(shotgun, Stock), 20);
  EXPECT_LT(Count(pistol, Stock), 5);
}

}  // namespace
