/*
 * Carries media commands from sender copies to one receiver through a queue guarded by a mutex.
 * The copies share a token whose deleter marks the senders as gone, and the receiver's destructor
 * marks itself as gone, so either end can tell that the other has finished.
 */
#include "media/command_channel.hpp"

namespace tovalo::media {

bool CommandSender::send(MediaCommand command) const {
  if (!channel_) return false;
  {
    std::lock_guard lock(channel_->mutex);
    if (channel_->receiver_gone) return false;
    channel_->queue.push_back(command);
  }
  channel_->arrived.notify_one();
  return true;
}

CommandReceiver::~CommandReceiver() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_gone = true;
  channel_->queue.clear();
}

std::optional<std::vector<MediaCommand>> CommandReceiver::receive_until(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(channel_->mutex);
  channel_->arrived.wait_until(lock, deadline,
                               [&] { return !channel_->queue.empty() || channel_->senders_gone; });
  // Commands still queued are handed over before the end is reported. A deadline that passes while
  // senders remain gives an empty vector, not nullopt.
  if (channel_->queue.empty() && channel_->senders_gone) return std::nullopt;
  std::vector<MediaCommand> taken(channel_->queue.begin(), channel_->queue.end());
  channel_->queue.clear();
  return taken;
}

std::pair<CommandSender, CommandReceiver> CommandChannel::make() {
  auto channel = std::make_shared<detail::Channel>();
  CommandSender sender;
  sender.channel_ = channel;
  std::weak_ptr<detail::Channel> weak = channel;
  // A shared_ptr made from nullptr with a deleter still runs that deleter when its last copy goes.
  // The weak pointer keeps the token from holding the channel alive.
  sender.alive_ = std::shared_ptr<void>(nullptr, [weak](void*) {
    if (auto c = weak.lock()) {
      {
        std::lock_guard lock(c->mutex);
        c->senders_gone = true;
      }
      c->arrived.notify_all();
    }
  });
  CommandReceiver receiver;
  receiver.channel_ = channel;
  return {std::move(sender), std::move(receiver)};
}

}  // namespace tovalo::media
