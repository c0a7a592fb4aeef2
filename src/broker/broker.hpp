#pragma once
// The broker's state: the bearer token every permission request must present, and the table
// of requests that wait for the user's answer, each with a one-shot channel to its waiting
// connection task.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "broker/decision.hpp"
#include "broker/tool_call.hpp"
#include "framework/app.hpp"
#include "framework/result.hpp"
#include "net/request_head.hpp"

namespace tovalo::broker {

inline constexpr uint16_t kBrokerPort = 47823;
inline constexpr char kTokenFileName[] = "claude-hook-token";
inline constexpr char kBearerPrefix[] = "Bearer ";

// Carries at most one decision. A closed channel means the request ended without one: its
// entry was dropped unanswered, or the waiting task has finished.
using DecisionChannel = boost::asio::experimental::concurrent_channel<void(
    boost::system::error_code, PermissionDecision)>;

class Broker {
 public:
  explicit Broker(std::string token) : token_(std::move(token)) {}
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  const std::string& token() const { return token_; }

  // Enters the id with a new channel on the waiting task's executor; an entry already stored
  // for the id is dropped, which closes its channel.
  std::shared_ptr<DecisionChannel> register_request(const boost::asio::any_io_executor& executor,
                                                    const std::string& id, ToolCall call = {});
  void forget_request(const std::string& id);
  // One tool-done stands for one call that ran. A call answered on the bar that may run is
  // counted off first; otherwise the oldest request for this call is taken out, unanswered: its
  // channel closes, so its waiting task ends with the no-decision reply. Returns its id, if any.
  // Identical requests pending together (two sub-agents asking for one command) are thus
  // withdrawn one by one, never all by the first tool that ends.
  std::vector<std::string> withdraw_tool_call(const ToolCall& done);
  // Takes the id out and sends the decision; false when the id was not pending or its task had
  // already stopped waiting, so nobody received the decision.
  bool resolve_request(const std::string& id, PermissionDecision decision);

  size_t pending_count() const;

 private:
  // The sending end; dropping it unsent closes the channel.
  class Sender {
   public:
    explicit Sender(std::shared_ptr<DecisionChannel> channel) : channel_(std::move(channel)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender();
    bool send(PermissionDecision decision);

   private:
    std::shared_ptr<DecisionChannel> channel_;
  };

  struct Entry {
    Sender sender;
    ToolCall call;
    uint64_t order = 0;
  };
  // A call the user let run from the bar (or sent to the terminal, where it may be let run):
  // its tool-done is still to come.
  struct Answered {
    ToolCall call;
    std::chrono::steady_clock::time_point at;
  };

  void drop_old_answers(std::chrono::steady_clock::time_point now);

  const std::string token_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> pending_;
  uint64_t next_order_ = 0;
  std::deque<Answered> answered_;  // oldest first
};

// Reads claude-hook-token in the data folder (kept when a regular file of at most 4 KiB holding
// at least 32 bytes after trimming), or makes a new 64-hex token from the system's random
// source and writes it, owner-only. Whatever else was there is moved aside with a line first;
// a token that can't be written is reported and the broker keeps the new one in memory.
framework::Result<std::shared_ptr<Broker>> create_broker_in(const std::filesystem::path& data_dir);
framework::Result<std::shared_ptr<Broker>> create_broker(const framework::App& app);

// 32 random bytes as 64 lowercase hexadecimal digits.
framework::Result<std::string> new_token();

std::optional<std::string_view> authorization_header(const std::vector<http::Header>& headers);

// "Bearer " and exactly the token; the comparison takes a time that depends only on lengths.
bool token_matches(const Broker& broker, std::optional<std::string_view> value);

// "claude-N" from the process-wide counter.
std::string claude_request_id();

}  // namespace tovalo::broker
