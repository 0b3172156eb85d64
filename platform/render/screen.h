#pragma once
// Screen: the size of the peer's window in pixels, or of the virtual screen
// of a headless run (1280 x 720 unless set), which the user interface lays
// out against either way.
namespace engine::render {

class Screen {
 public:
  static int width();
  static int height();
  static bool fullScreen();
  // Resizes the window when there is one; headless, sets the virtual size.
  static void SetResolution(int width, int height, bool fullScreen);
  static void SetFullScreen(bool on);

  // Written by the window when its drawable size changes.
  static void Update(int width, int height, bool fullScreen);
};

}  // namespace engine::render
