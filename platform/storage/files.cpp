#include "platform/storage/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace engine::storage {
namespace fs = std::filesystem;
namespace {
thread_local bool tCrashBeforeRename = false;
}

void SimulateCrashBeforeRenameForTest() {
  tCrashBeforeRename = true;
}

std::optional<std::string> ReadTextFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

std::optional<std::vector<uint8_t>> ReadBinaryFile(const fs::path& path) {
  auto text = ReadTextFile(path);
  if (!text) return std::nullopt;
  return std::vector<uint8_t>(text->begin(), text->end());
}

bool WriteFileAtomic(const fs::path& path, std::string_view data, std::string* error) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  fs::path tmp = path;
  tmp += ".tmp";
  // A left-over temp file goes first; one that is a link is removed as a link,
  // so the write can never land in the file it points to.
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = std::string("cannot write ") + tmp.string() + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = std::string("cannot write ") + tmp.string() + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += size_t(n);
  }
  // A flush or close that fails (a full or failing disk) leaves the new data
  // possibly not on disk: the old file stays and the caller hears of it.
  const bool flushed = ::fsync(fd) == 0;
  const int flushErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (!flushed || !closed) {
    if (error)
      *error = std::string("cannot write ") + tmp.string() + ": " + std::strerror(flushed ? errno : flushErrno);
    ::unlink(tmp.c_str());
    return false;
  }
  if (tCrashBeforeRename) {
    tCrashBeforeRename = false;
    if (error) *error = "simulated crash before rename";
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    if (error) *error = std::string("cannot replace ") + path.string() + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool WriteFileAtomic(const fs::path& path, const std::vector<uint8_t>& data, std::string* error) {
  return WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
}

}  // namespace engine::storage
