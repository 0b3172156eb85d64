#pragma once
// The player's sign-in credential, kept in numbered slots in the data folder
// ("services/credential-N", readable by the player alone). A process takes
// the first slot no other process holds and keeps it locked while it runs,
// so two games on one data folder are two players, each the same player on
// every run.
#include <filesystem>
#include <memory>
#include <string>

namespace engine::services {

class CredentialSlot {
 public:
  static constexpr int kSlots = 64;

  // None (with the reason) when no slot can be had.
  static std::unique_ptr<CredentialSlot> Take(const std::filesystem::path& dataDir, std::string* error = nullptr);
  ~CredentialSlot();
  CredentialSlot(const CredentialSlot&) = delete;
  CredentialSlot& operator=(const CredentialSlot&) = delete;

  int number() const { return number_; }
  const std::string& credential() const { return credential_; }

 private:
  CredentialSlot(int fd, int number, std::string credential)
      : fd_(fd), number_(number), credential_(std::move(credential)) {}
  int fd_ = -1;
  int number_ = 0;
  std::string credential_;
};

}  // namespace engine::services
