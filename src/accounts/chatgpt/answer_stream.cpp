/*
 * Cuts the arriving bytes into lines, passes text pieces to the sink and turns failure events into
 * an AskError. feed keeps the unfinished tail in pending_ between calls and gives the whole lines
 * to handle_line, where nullopt means carry on. finish is asked once the body has ended, and
 * relies on the flag that handle_line sets.
 */
#include "accounts/chatgpt/answer_stream.hpp"

#include <utility>

#include "base/provider_json.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

std::optional<std::string> string_member(const base::Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Whole mebibytes, rounded down: 8u << 20 reads "8 MB", and a limit below 1 << 20 would read "0
// MB".
std::string megabytes(size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

AnswerStream::AnswerStream(DeltaSink on_delta, size_t max_line, size_t max_body)
    : on_delta_(std::move(on_delta)), max_line_(max_line), max_body_(max_body) {}

AskError AnswerStream::read_failed(std::string_view client_error) {
  return {"the answer was cut off: " + std::string(client_error), false};
}

std::optional<AskError> AnswerStream::feed(std::string_view chunk) {
  received_ += chunk.size();
  if (received_ > max_body_)
    return read_failed("the answer is larger than " + megabytes(max_body_));
  auto last = chunk.rfind('\n');
  if (last == std::string_view::npos) {
    // Tested before appending, so a line that doesn't end can't grow pending_ past the limit.
    if (pending_.size() + chunk.size() > max_line_)
      return read_failed("an event is larger than " + megabytes(max_line_));
    pending_.append(chunk);
    return std::nullopt;
  }
  // With "da" pending, the chunk "ta: x\nda" makes whole "data: x\n" and leaves "da" pending.
  pending_.append(chunk.substr(0, last + 1));
  std::string whole = std::move(pending_);
  pending_.assign(chunk.substr(last + 1));
  if (pending_.size() > max_line_)
    return read_failed("an event is larger than " + megabytes(max_line_));

  // Splitting before decoding gives the same lines as decoding first: U+FFFD holds no ASCII
  // byte and an ill-formed sequence never takes one in. Only "data:" lines are decoded, so
  // comments and keep-alives cost no more than a search for the line feed.
  std::string_view rest = whole;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    // whole ends in a line feed, so end is a real position here. With npos, end + 1 would wrap to
    // 0, nothing would be removed and the loop would not end.
    rest.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > max_line_)
      return read_failed("an event is larger than " + megabytes(max_line_));
    if (auto failure = handle_line(line)) return failure;
  }
  return std::nullopt;
}

std::optional<AskError> AnswerStream::handle_line(std::string_view raw) {
  constexpr std::string_view kData = "data:";
  if (!raw.starts_with(kData)) return std::nullopt;
  std::string line = base::utf8_lossy(raw.substr(kData.size()));
  auto rest = base::trim_white_space(line);
  // Not taken as success: completed_ is set by "response.completed" alone.
  if (rest == "[DONE]") return std::nullopt;
  auto event = base::parse_provider_json(rest);
  if (event.is_discarded() || !event.is_object()) return std::nullopt;
  auto type = string_member(event, "type");
  if (!type) return std::nullopt;

  if (*type == "response.output_text.delta") {
    // A delta that is missing or not a string reaches the sink as empty text.
    if (on_delta_) on_delta_(string_member(event, "delta").value_or(""));
  } else if (*type == "response.completed") {
    completed_ = true;
  } else if (*type == "response.incomplete") {
    return AskError{kStoppedEarly, false};
  } else if (*type == "response.failed") {
    // Stays null when the event carries no error, so both members are absent and the general
    // "couldn't answer" text results.
    base::Json error;
    if (auto response = event.find("response"); response != event.end() && response->is_object())
      if (auto e = response->find("error"); e != response->end()) error = *e;
    return chatgpt_error_message(0, string_member(error, "code"), string_member(error, "message"));
  } else if (*type == "error") {
    return chatgpt_error_message(0, string_member(event, "code"), string_member(event, "message"));
  }
  return std::nullopt;
}

std::optional<AskError> AnswerStream::finish() const {
  if (completed_) return std::nullopt;
  return AskError{kCutOff, false};
}

}  // namespace tovalo::accounts::chatgpt
