/*
 * Opens the peer's window, feeds its events to the input system and draws each frame into it. Open
 * builds the window and both renderers before it adds anything to the runtime, so a failed start
 * registers no system. In a frame OnInput comes first and refreshes Screen, then OnRender draws
 * scene and overlays, serves captures and swaps. Overlay and world drawers sit in a separate
 * registry as raw pointers, so a drawer has to be removed before it is destroyed.
 */
#include "platform/render/render_system.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/render/render_settings.h"
#include "platform/render/render_world.h"
#include "platform/render/screen.h"

namespace engine::render {
namespace {
// Overlays live apart from the render system so they can register while headless.
struct OverlayRegistry final : Subsystem {
  struct Entry {
    OverlayDrawer* drawer;
    int order;
  };
  std::vector<Entry> entries;
  std::vector<WorldDrawer*> world;
};
OverlayRegistry& Overlays() {
  return Runtime::Get().System<OverlayRegistry>();
}
}  // namespace

RenderSystem* RenderSystem::Open(const WindowOptions& options, std::string* error) {
  Runtime& rt = Runtime::Get();
  // A system that holds no window does not count as open. A second call returns the first window,
  // whatever its options say.
  if (RenderSystem* existing = rt.FindSystem<RenderSystem>(); existing && existing->window_) return existing;
  std::string why;
  auto window = Window::Open(options, &why);
  auto drawLists = std::make_unique<DrawListRenderer>();
  auto scene = std::make_unique<SceneRenderer>();
  // The renderers need the window's GL context, so their Init runs only once there is a window.
  // Resetting the window marks the failure for the branch below.
  if (window && (!drawLists->Init(&why) || !scene->Init(&why))) window.reset();
  if (!window) {
    drawLists.reset();
    scene.reset();
    Log::Error(Str("render: ", why));
    if (error) *error = why;
    return nullptr;
  }
  RenderSystem& r = rt.System<RenderSystem>(kOrder);
  r.window_ = std::move(window);
  r.drawLists_ = std::move(drawLists);
  r.scene_ = std::move(scene);
  r.vsync_ = options.vsync;
  // The setting follows the option the window was opened with; otherwise the first OnRender would
  // see a difference and switch vsync to the setting's default.
  QualitySettings::Current().vSyncCount = options.vsync ? 1 : 0;
  Screen::Update(r.window_->width(), r.window_->height(), r.window_->fullScreen());
  return &r;
}

RenderSystem* RenderSystem::Current() {
  Runtime* rt = Runtime::Current();
  if (!rt) return nullptr;
  RenderSystem* r = rt->FindSystem<RenderSystem>();
  return r && r->window_ ? r : nullptr;
}

RenderSystem::~RenderSystem() {
  // GPU objects go while their context is still current, the window last.
  if (window_) window_->MakeCurrent();
  scene_.reset();
  drawLists_.reset();
  window_.reset();
}

void RenderSystem::AddOverlay(OverlayDrawer* drawer, int order) {
  auto& e = Overlays().entries;
  // Removing first turns a repeated add into a move to the new order instead of a second drawing.
  RemoveOverlay(drawer);
  // A new drawer goes behind those of equal order: order 5 added to 0, 5, 10 lands at index 2, so
  // ties draw in the order they registered.
  auto it =
      std::upper_bound(e.begin(), e.end(), order, [](int o, const OverlayRegistry::Entry& x) { return o < x.order; });
  e.insert(it, {drawer, order});
}

void RenderSystem::RemoveOverlay(OverlayDrawer* drawer) {
  Runtime* rt = Runtime::Current();
  if (!rt) return;
  auto* reg = rt->FindSystem<OverlayRegistry>();
  if (!reg) return;
  auto& e = reg->entries;
  e.erase(std::remove_if(e.begin(), e.end(), [&](const OverlayRegistry::Entry& x) { return x.drawer == drawer; }),
          e.end());
}

void RenderSystem::AddWorldDrawer(WorldDrawer* drawer) {
  RemoveWorldDrawer(drawer);
  Overlays().world.push_back(drawer);
}

void RenderSystem::RemoveWorldDrawer(WorldDrawer* drawer) {
  Runtime* rt = Runtime::Current();
  if (!rt) return;
  if (auto* reg = rt->FindSystem<OverlayRegistry>())
    reg->world.erase(std::remove(reg->world.begin(), reg->world.end(), drawer), reg->world.end());
}

void RenderSystem::OnInput() {
  if (!window_) return;
  InputSystem& input = Input::System();
  window_->SetTextInput(input.textInputWanted);
  window_->SetCursor(input.cursorLocked(), input.cursorVisible());
  if (!window_->PumpEvents(input)) Application::Quit();
  if (window_->width() != Screen::width() || window_->height() != Screen::height() ||
      window_->fullScreen() != Screen::fullScreen())
    Screen::Update(window_->width(), window_->height(), window_->fullScreen());
}

void RenderSystem::OnRender() {
  if (!window_) return;
  window_->MakeCurrent();
  // The window is told only when the setting changes between off and on; going from 1 to 2 does
  // nothing.
  if (const bool vsync = QualitySettings::Current().vSyncCount != 0; vsync != vsync_) {
    window_->SetVsync(vsync);
    vsync_ = vsync;
  }
  const int w = window_->width(), h = window_->height();
  bool drawn = false;
  if (RenderWorld* world = RenderWorld::Find()) drawn = scene_->Render(*world, w, h, Overlays().world, *drawLists_);
  // A camera with a target texture leaves the viewport at that texture's size, so both are set
  // again for the window.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, w, h);
  if (!drawn) {
    // glClear obeys the depth mask, so it has to be on for the depth buffer to be cleared.
    glDepthMask(GL_TRUE);
    glClearColor(clearColor.r, clearColor.g, clearColor.b, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }

  // Overlays in screen pixels, y up.
  const Mat4 screen = glm::ortho(0.f, float(w), 0.f, float(h), -1.f, 1.f);
  // A copy is walked, so a DrawOverlay call that registers or removes overlays does not invalidate
  // this loop.
  auto entries = Overlays().entries;
  for (auto& e : entries) {
    overlayList_.Clear();
    e.drawer->DrawOverlay(overlayList_, w, h);
    drawLists_->Draw(overlayList_, screen);
  }

  if (!captures_.empty()) {
    // Read before Swap, since the back buffer's contents are undefined afterwards.
    storage::Image image = ReadPixels();
    // The queue is emptied before the calls, so a callback that requests another capture gets the
    // next frame instead of growing the list being walked.
    auto captures = std::move(captures_);
    captures_.clear();
    for (auto& c : captures) c(image);
  }
  window_->Swap();
  ++framesDrawn_;
}

void RenderSystem::RequestCapture(std::function<void(const storage::Image&)> done) {
  captures_.push_back(std::move(done));
}

storage::Image RenderSystem::ReadPixels() const {
  storage::Image image;
  if (!window_) return image;
  image.width = window_->width();
  image.height = window_->height();
  image.rgba.resize(size_t(image.width) * size_t(image.height) * 4);
  std::vector<uint8_t> rows(image.rgba.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // GL delivers the bottom row first, so rows are copied in reverse: with height 3, output row 0
  // comes from row 2.
  const size_t stride = size_t(image.width) * 4;
  for (int y = 0; y < image.height; ++y)
    std::copy_n(&rows[size_t(image.height - 1 - y) * stride], stride, &image.rgba[size_t(y) * stride]);
  // Blending leaves odd alpha values in the window's buffer; each fourth byte from index 3 is
  // alpha and is set opaque.
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

}  // namespace engine::render
