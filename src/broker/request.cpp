#include "broker/request.hpp"

#include <algorithm>
#include <limits>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace tovalo::broker {

namespace {

std::optional<uint64_t> parse_number(std::string_view text, unsigned base) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

}  // namespace

RequestReader::Progress RequestReader::feed(std::string_view bytes) {
  if (stage_ == Stage::done) return Progress::done;
  if (stage_ == Stage::failed) return Progress::failed;
  buffer_.append(bytes);
  if (stage_ == Stage::head && bytes.find('\n') != std::string_view::npos) line_end_pending_ = true;
  if (stage_ == Stage::paused) return Progress::head;
  return step();
}

RequestReader::Progress RequestReader::resume() {
  if (stage_ != Stage::paused) return step();
  return start_body();
}

RequestReader::Progress RequestReader::end_of_stream() {
  if (stage_ == Stage::done) return Progress::done;
  if (stage_ == Stage::failed) return Progress::failed;
  // A fault in a last line without its line end is still named as before.
  if (stage_ == Stage::head && !buffer_.empty()) {
    line_end_pending_ = true;
    if (auto p = parse_head(); p != Progress::more) return p;
  }
  return failed("connection closed mid-request");
}

HttpRequest RequestReader::take() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  return std::move(request_);
}

RequestReader::Progress RequestReader::failed(std::string text) {
  stage_ = Stage::failed;
  error_ = std::move(text);
  buffer_.clear();
  buffer_.shrink_to_fit();
  return Progress::failed;
}

RequestReader::Progress RequestReader::step() {
  switch (stage_) {
    case Stage::head:
      return parse_head();
    case Stage::paused:
      return Progress::head;
    case Stage::length_body:
      if (buffer_.size() - position_ < length_) return Progress::more;
      request_.body.assign(buffer_, position_, length_);
      stage_ = Stage::done;
      return Progress::done;
    case Stage::chunk_line:
    case Stage::chunk_data:
      return read_chunks();
    case Stage::done:
      return Progress::done;
    case Stage::failed:
      return Progress::failed;
  }
  return Progress::failed;
}

RequestReader::Progress RequestReader::parse_head() {
  // Past the limit it is parsed once more, so a fault is named as it would be at a line end.
  const auto arrived = [&] { return skipped_ + buffer_.size(); };
  if (!line_end_pending_ && arrived() <= limits_.max_head) return Progress::more;
  line_end_pending_ = false;
  // The empty lines the parser steps over before the request line are dropped once seen: each
  // is a line end of its own, and a head of nothing else sent byte by byte would otherwise be
  // parsed again from its start for every one of them.
  size_t empty = 0;
  while (empty < buffer_.size()) {
    if (buffer_[empty] == '\n')
      empty += 1;
    else if (buffer_.compare(empty, 2, "\r\n") == 0)
      empty += 2;
    else
      break;
  }
  if (empty > 0) {
    buffer_.erase(0, empty);
    skipped_ += empty;
  }
  auto head = http::parse_request_head(buffer_, limits_.header_slots);
  if (!head) return failed(head.error());
  if (!*head) {
    if (arrived() > limits_.max_head) return failed("headers too large");
    return Progress::more;
  }
  request_.method = std::move((*head)->method);
  request_.path = std::move((*head)->target);
  request_.headers = std::move((*head)->headers);
  position_ = (*head)->length;
  if (at_head_ == AtHead::pause) {
    stage_ = Stage::paused;
    return Progress::head;
  }
  return start_body();
}

RequestReader::Progress RequestReader::start_body() {
  auto coding = find_header(request_.headers, "transfer-encoding");
  if (coding && base::equal_ignoring_ascii_case(*coding, "chunked")) {
    // Drop the head; the chunks are decoded from the start of the buffer.
    buffer_.erase(0, position_);
    position_ = 0;
    scanned_ = 0;
    stage_ = Stage::chunk_line;
    return read_chunks();
  }
  if (auto length = find_header(request_.headers, "content-length")) {
    auto value = parse_number(base::trim_white_space(*length), 10);
    if (!value) return failed("bad content-length");
    if (*value > limits_.max_body) return failed("body too large");
    length_ = *value;
    stage_ = Stage::length_body;
    return step();
  }
  stage_ = Stage::done;
  return Progress::done;
}

// Drops the decoded bytes once per read, so many small chunks cost no repeated moves.
RequestReader::Progress RequestReader::wait_for_more() {
  buffer_.erase(0, position_);
  scanned_ -= std::min(scanned_, position_);
  position_ = 0;
  return Progress::more;
}

RequestReader::Progress RequestReader::read_chunks() {
  for (;;) {
    if (stage_ == Stage::chunk_line) {
      // Search only what was not searched before, one byte back for a CR split over reads.
      size_t from = scanned_ > position_ ? scanned_ - 1 : position_;
      size_t crlf = buffer_.find("\r\n", from);
      if (crlf == std::string::npos) {
        // One byte more: it may be the CR of a line of the full length.
        if (buffer_.size() - position_ > limits_.max_chunk_line + 1)
          return failed("chunk header too large");
        scanned_ = buffer_.size();
        return wait_for_more();
      }
      if (crlf - position_ > limits_.max_chunk_line) return failed("chunk header too large");
      std::string_view line(buffer_.data() + position_, crlf - position_);
      if (!base::is_valid_utf8(line)) return failed("bad chunk header");
      line = line.substr(0, line.find(';'));
      auto size = parse_number(base::trim_white_space(line), 16);
      if (!size) return failed("bad chunk size");
      position_ = crlf + 2;
      if (*size == 0) {
        stage_ = Stage::done;
        return Progress::done;
      }
      if (*size > limits_.max_body - request_.body.size()) return failed("body too large");
      length_ = *size;
      stage_ = Stage::chunk_data;
    }
    // The chunk, then two bytes that end it, which are not examined.
    if (buffer_.size() - position_ < length_ + 2) return wait_for_more();
    request_.body.append(buffer_, position_, length_);
    position_ += length_ + 2;
    scanned_ = position_;
    stage_ = Stage::chunk_line;
  }
}

}  // namespace tovalo::broker
