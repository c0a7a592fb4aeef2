#include "broker/broker.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/files.hpp"
#include "base/report.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "broker/files.hpp"
#include "events/outbox.hpp"

namespace tovalo::broker {

namespace {

constexpr size_t kTokenBytes = 32;
constexpr size_t kMinStoredToken = 32;

// A tool-done never comes for a call refused in the terminal, so its record only waits this long,
// longer than a shell command may run, and only so many are kept.
constexpr std::chrono::minutes kAnsweredKeep{15};
constexpr size_t kAnsweredLimit = 64;

// A token is 64 hex digits; a few KiB leaves room for white space around it and no more.
constexpr base::ReadOptions kTokenRead{.max_bytes = 4096};

// The stored token, when the text is one.
std::optional<std::string_view> stored_token(std::string_view text) {
  if (!base::is_valid_utf8(text)) return std::nullopt;
  std::string_view token = base::trim_white_space(text);
  if (token.size() < kMinStoredToken) return std::nullopt;
  return token;
}

}  // namespace

Broker::Sender::~Sender() {
  if (channel_) channel_->close();
}

bool Broker::Sender::send(PermissionDecision decision) {
  auto channel = std::move(channel_);
  return channel && channel->try_send(boost::system::error_code{}, decision);
}

std::shared_ptr<DecisionChannel> Broker::register_request(
    const boost::asio::any_io_executor& executor, const std::string& id, ToolCall call) {
  auto channel = std::make_shared<DecisionChannel>(executor, 1);
  std::optional<Entry> replaced;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it != pending_.end()) {
      replaced.emplace(std::move(it->second));
      pending_.erase(it);
    }
    pending_.emplace(id, Entry{Sender(channel), std::move(call), next_order_++});
  }
  return channel;
}

void Broker::forget_request(const std::string& id) {
  std::optional<Entry> dropped;
  std::lock_guard lock(mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  dropped.emplace(std::move(it->second));
  pending_.erase(it);
}

void Broker::drop_old_answers(std::chrono::steady_clock::time_point now) {
  while (!answered_.empty() &&
         (answered_.size() > kAnsweredLimit || now - answered_.front().at > kAnsweredKeep))
    answered_.pop_front();
}

std::vector<std::string> Broker::withdraw_tool_call(const ToolCall& done) {
  std::optional<Entry> dropped;  // closed once the lock is released
  std::lock_guard lock(mutex_);
  drop_old_answers(std::chrono::steady_clock::now());
  auto answered = std::find_if(answered_.begin(), answered_.end(),
                               [&](const Answered& a) { return same_tool_call(a.call, done); });
  if (answered != answered_.end()) {
    answered_.erase(answered);
    return {};
  }
  auto oldest = pending_.end();
  for (auto it = pending_.begin(); it != pending_.end(); ++it)
    if (same_tool_call(it->second.call, done) &&
        (oldest == pending_.end() || it->second.order < oldest->second.order))
      oldest = it;
  if (oldest == pending_.end()) return {};
  std::vector<std::string> ids{oldest->first};
  dropped.emplace(std::move(oldest->second));
  pending_.erase(oldest);
  return ids;
}

bool Broker::resolve_request(const std::string& id, PermissionDecision decision) {
  std::lock_guard lock(mutex_);
  auto node = pending_.extract(id);
  if (node.empty()) return false;
  // Sending never waits; a task that has stopped waiting closed its channel, so this fails.
  if (!node.mapped().sender.send(decision)) return false;
  if (decision != PermissionDecision::deny && node.mapped().call.session_id) {
    auto now = std::chrono::steady_clock::now();
    answered_.push_back({std::move(node.mapped().call), now});
    drop_old_answers(now);
  }
  return true;
}

size_t Broker::pending_count() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

framework::Result<std::string> new_token() {
  unsigned char bytes[kTokenBytes];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return framework::fail(fmt::format("no random bytes: {}", std::strerror(errno)));
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * kTokenBytes);
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xF];
  }
  OPENSSL_cleanse(bytes, sizeof bytes);
  return token;
}

framework::Result<std::shared_ptr<Broker>> create_broker_in(const std::filesystem::path& data_dir) {
  const auto path = data_dir / kTokenFileName;
  auto text = base::read_file_if_exists(path, kTokenRead);
  // A token that can't be read is replaced below, and the line that says so names it.
  if (text && *text) {
    if (auto token = stored_token(**text)) {
      // The content stays; only rights wider than the owner's are taken back. The file was
      // opened without following a link, so it is the regular file that was read.
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        (void)::chmod(path.c_str(), st.st_mode & 0700);
      return std::make_shared<Broker>(std::string(*token));
    }
  }

  auto token = new_token();
  if (!token) return tl::unexpected(token.error());
  if (auto ec = make_private_dirs(data_dir))
    return framework::fail(fmt::format("can't create {}: {}", data_dir.string(), ec.message()));
  // Whatever was in the token's place is kept aside, never written through; when it can't be
  // moved, or the new token can't be written, the broker still answers with the new token (the
  // hook written from then on carries it).
  if (base::set_aside_unusable_reported(
          path, kTokenRead, [](std::string_view bytes) { return stored_token(bytes).has_value(); }))
    if (auto written = base::write_file_atomically(path, *token, {.mode = 0600}); !written)
      base::report("can't write " + path.string(), written.error());
  return std::make_shared<Broker>(std::move(*token));
}

framework::Result<std::shared_ptr<Broker>> create_broker(const framework::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) return tl::unexpected(dir.error());
  return create_broker_in(*dir);
}

std::optional<std::string_view> authorization_header(const std::vector<http::Header>& headers) {
  return find_header(headers, "authorization");
}

bool token_matches(const Broker& broker, std::optional<std::string_view> value) {
  static constexpr std::string_view kPrefix = kBearerPrefix;
  if (!value || value->size() < kPrefix.size() || !value->starts_with(kPrefix)) return false;
  std::string_view presented = value->substr(kPrefix.size());
  const std::string& token = broker.token();
  if (presented.size() != token.size()) return false;
  return CRYPTO_memcmp(presented.data(), token.data(), token.size()) == 0;
}

std::string claude_request_id() { return next_id("claude"); }

}  // namespace tovalo::broker
