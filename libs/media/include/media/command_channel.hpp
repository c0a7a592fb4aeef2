#pragma once
// The media thread's command queue: unbounded, first in first out, any number of senders and
// one receiver. Sending never waits; it fails only once the receiver is gone.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "media/media_action.hpp"

namespace tovalo::media {

// Wakes the thread so that it re-reads the sessions.
struct Refresh {
  bool operator==(const Refresh&) const = default;
};
using MediaCommand = std::variant<MediaAction, Refresh>;

namespace detail {
struct Channel {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<MediaCommand> queue;
  bool receiver_gone = false;
  bool senders_gone = false;
};
}  // namespace detail

class CommandSender {
 public:
  // False when the receiver is gone; the command is then lost.
  bool send(MediaCommand command) const;

 private:
  friend struct CommandChannel;
  std::shared_ptr<detail::Channel> channel_;
  // Shared by every copy: when the last copy goes, the receiver sees the channel closed.
  std::shared_ptr<void> alive_;
};

class CommandReceiver {
 public:
  CommandReceiver(CommandReceiver&&) = default;
  ~CommandReceiver();

  // Waits until `deadline` for a command; then takes it and every command already queued.
  // Empty on a time-out; none once every sender is gone.
  std::optional<std::vector<MediaCommand>> receive_until(
      std::chrono::steady_clock::time_point deadline);

 private:
  friend struct CommandChannel;
  CommandReceiver() = default;
  std::shared_ptr<detail::Channel> channel_;
};

struct CommandChannel {
  static std::pair<CommandSender, CommandReceiver> make();
};

}  // namespace tovalo::media
