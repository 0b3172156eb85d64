/*
 * Turns a name or relative path into a path below a base folder, or returns nothing and a reason.
 * The text of each component is checked first; Join then appends the components one by one and
 * asks the file system about links after each. Nothing is created or opened here.
 */
#include "platform/core/confined_path.h"

#include <system_error>

#include "platform/core/text.h"

namespace engine {
namespace fs = std::filesystem;
namespace {

// Returns false so a caller can refuse in one statement; error may be null, as it is from
// IsSafeName.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool ComponentOk(std::string_view c, std::string* error) {
  if (c.empty()) return Fail(error, "empty name");
  if (c == "." || c == "..") return Fail(error, "name refers to a folder outside");
  for (char ch : c) {
    if (ch == '\0') return Fail(error, "name holds a NUL byte");
    if (ch == '/' || ch == '\\') return Fail(error, "name holds a path separator");
  }
  return true;
}

// Walks from base down the components; none may be a symbolic link.
std::optional<fs::path> Join(const fs::path& base, const std::vector<std::string>& parts, std::string* error) {
  fs::path out = base;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(base, ec))) {
    Fail(error, "base folder is a link");
    return std::nullopt;
  }
  for (const auto& part : parts) {
    out /= fs::path(part);
    // symlink_status looks at the entry itself, where status would follow the link. A component
    // that does not exist is no link, so a file yet to be created passes.
    auto st = fs::symlink_status(out, ec);
    if (!ec && fs::is_symlink(st)) {
      Fail(error, "path goes through a link");
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

bool ConfinedPath::IsSafeName(std::string_view name) {
  return ComponentOk(name, nullptr);
}

std::optional<fs::path> ConfinedPath::Name(const fs::path& base, std::string_view name, std::string* error) {
  if (!ComponentOk(name, error)) return std::nullopt;
  return Join(base, {std::string(name)}, error);
}

std::optional<fs::path> ConfinedPath::Relative(const fs::path& base, std::string_view relative, std::string* error) {
  if (relative.empty()) {
    Fail(error, "empty name");
    return std::nullopt;
  }
  // Also refuses drive forms such as "C:maps". Appending an absolute path with /= would replace
  // base instead of extending it.
  if (relative.front() == '/' || relative.front() == '\\' || (relative.size() > 1 && relative[1] == ':')) {
    Fail(error, "absolute path");
    return std::nullopt;
  }
  // With one kind of separator, "a\..\b" splits into three parts and its ".." is refused below.
  std::string normalised(relative);
  for (char& c : normalised)
    if (c == '\\') c = '/';
  std::vector<std::string> parts = Split(normalised, '/');
  for (const auto& p : parts)
    if (!ComponentOk(p, error)) return std::nullopt;
  return Join(base, parts, error);
}

}  // namespace engine
