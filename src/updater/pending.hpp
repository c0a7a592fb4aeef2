#pragma once
// Pending: at most one downloaded update, waiting in memory for install_update.

#include <mutex>
#include <optional>
#include <string>

#include "framework/app.hpp"
#include "framework/updater.hpp"

namespace tovalo {

class Pending {
 public:
  struct Update {
    framework::UpdateRecord record;
    std::string package;  // the whole downloaded package
  };

  // When an update waits, announces it again with nubo:update while the lock is held (Pending
  // comes before the Outbox) and returns its version.
  std::optional<std::string> announce_waiting(const framework::App& app) const;
  // Replaces whatever another run stored in the meantime.
  void store(Update update);
  // Leaves Pending empty, whatever the caller does with what it took.
  std::optional<Update> take();

 private:
  mutable std::mutex mutex_;
  std::optional<Update> update_;
};

}  // namespace tovalo
