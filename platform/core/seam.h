#pragma once
// Seam<R(Args...)>: one function that a part built on top of the caller
// provides (a query or a command with one answer). Installing a second
// function is refused with an error, so two parts can never silently replace
// each other; calling with nothing installed returns the fallback given at
// construction, or a value-initialised R. Notifications that any number of
// parts may react to are Events instead.
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/core/log.h"

namespace engine {

template <class Signature>
class Seam;

template <class R, class... Args>
class Seam<R(Args...)> {
 public:
  using Function = std::function<R(Args...)>;

  explicit Seam(std::string_view name, Function fallback = {}) : name_(name), fallback_(std::move(fallback)) {}
  Seam(const Seam&) = delete;
  Seam& operator=(const Seam&) = delete;

  // False (and an error logged) when a function is installed already: the first one stays.
  bool Install(Function function) {
    if (function_) {
      Log::Error(Str("seam ", name_, " is installed already; the second install is ignored"));
      return false;
    }
    function_ = std::move(function);
    return true;
  }
  void Uninstall() { function_ = nullptr; }
  bool installed() const { return bool(function_); }
  std::string_view name() const { return name_; }

  R operator()(Args... args) const {
    if (function_) return function_(std::forward<Args>(args)...);
    if (fallback_) return fallback_(std::forward<Args>(args)...);
    if constexpr (!std::is_void_v<R>) return R{};
  }

 private:
  std::string_view name_;
  Function function_;
  Function fallback_;
};

}  // namespace engine
