#pragma once
// The reader of the Responses API's server-sent events: one JSON event per "data:" line, read
// as the bytes arrive. Only whole lines are decoded, so a character split across two reads
// comes out whole; ill-formed UTF-8 becomes U+FFFD.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/chatgpt/answer_error.hpp"

namespace tovalo::accounts::chatgpt {

// The stream is outside input: one unfinished line and the whole body are bounded, so a
// peer that never sends a line feed or never stops cannot fill the memory. A long answer's
// closing event repeats its text, hence the room for a line.
inline constexpr size_t kMaxEventLine = 8u << 20;
inline constexpr size_t kMaxAnswerBody = 64u << 20;

class AnswerStream {
 public:
  using DeltaSink = std::function<void(std::string_view text)>;

  explicit AnswerStream(DeltaSink on_delta, size_t max_line = kMaxEventLine,
                        size_t max_body = kMaxAnswerBody);

  // Handles every line the chunk completes. An error ends the question: nothing more is read.
  std::optional<AskError> feed(std::string_view chunk);

  // The end of the body: success only after a "response.completed" event. A last line without
  // its line feed is not looked at.
  std::optional<AskError> finish() const;

  // A read error or time-out of the client.
  static AskError read_failed(std::string_view client_error);

  bool completed() const { return completed_; }

 private:
  std::optional<AskError> handle_line(std::string_view line);

  DeltaSink on_delta_;
  size_t max_line_;
  size_t max_body_;
  size_t received_ = 0;
  std::string pending_;  // the bytes after the last line feed
  bool completed_ = false;
};

}  // namespace tovalo::accounts::chatgpt
