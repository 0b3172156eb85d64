/*
 * Gives a process a sign-in credential of its own by locking the first free numbered file and
 * reading or creating the credential in it. The open descriptor holds the lock, so the slot stays
 * taken until the object is destroyed.
 */
#include "platform/services/credential_slot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/log.h"
#include "platform/services/lobby_store.h"

namespace engine::services {
namespace {
std::string ReadAll(int fd) {
  std::string out;
  char buffer[256];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    out.append(buffer, size_t(n));
    at += n;
    // Bounds an oversized file: with full reads of 256 bytes the loop ends at 4352, the first
    // total above 4096.
    if (out.size() > 4096) break;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

bool WriteAll(int fd, const std::string& text) {
  // Emptied first, so a shorter text leaves no tail of the old one.
  if (ftruncate(fd, 0) != 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = pwrite(fd, text.data() + done, text.size() - done, off_t(done));
    if (n <= 0) return false;
    done += size_t(n);
  }
  return fsync(fd) == 0;
}
}  // namespace

std::unique_ptr<CredentialSlot> CredentialSlot::Take(const std::filesystem::path& dataDir, std::string* error) {
  const std::filesystem::path folder = dataDir / "services";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  for (int n = 0; n < kSlots; ++n) {
    const std::filesystem::path path = folder / Str("credential-", n);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) continue;
    // Does not wait: a slot held elsewhere is skipped and the next number tried.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    ::fchmod(fd, 0600);
    std::string credential = ReadAll(fd);
    // Checked only under the lock, so two processes cannot both fill a new file.
    if (!LobbyStore::ValidCredential(credential)) {
      credential = Hex(SecureRandomBytes(32));
      if (!WriteAll(fd, credential + "\n")) {
        ::close(fd);
        if (error) *error = "cannot write the credential file";
        return nullptr;
      }
    }
    return std::unique_ptr<CredentialSlot>(new CredentialSlot(fd, n, std::move(credential)));
  }
  if (error) *error = Str("no free credential slot in ", folder.string());
  return nullptr;
}

CredentialSlot::~CredentialSlot() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace engine::services
