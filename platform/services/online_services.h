#pragma once
// The peer's online services. Until the game installs an implementation
// (HttpServices, or a fake in tests) every call fails at once with
// "The online services are off", so nothing reaches a network by accident.
#include <memory>

#include "platform/scene/runtime.h"
#include "platform/services/services.h"

namespace engine::services {

class OnlineServices final : public Subsystem {
 public:
  static Services& Get();
  static void Install(std::unique_ptr<Services> services);
  static bool Installed();
  ~OnlineServices() override;

 private:
  std::unique_ptr<Services> services_;
  std::unique_ptr<Services> offline_;
};

}  // namespace engine::services
