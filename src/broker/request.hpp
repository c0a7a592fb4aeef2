#pragma once
// One HTTP request as the broker reads it: the head, then a body framed by chunked coding or
// Content-Length, under fixed limits. The reader is fed the bytes as they arrive, so the
// framing rules are tested without a socket.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/request_head.hpp"

namespace tovalo::broker {

struct HttpRequest {
  std::string method;
  std::string path;  // the request target exactly as received
  std::vector<http::Header> headers;
  std::string body;  // decoded
};

struct RequestLimits {
  size_t max_head = 16384;  // an incomplete head beyond this many bytes is refused
  size_t header_slots = 64;
  size_t max_body = 8388608;     // decoded body bytes
  size_t max_chunk_line = 4096;  // a chunk-size line, extensions included
};

inline constexpr size_t kReadChunk = 8192;  // one read from the connection

class RequestReader {
 public:
  // `head` only for a reader made to pause there: the head is complete, the body is not
  // examined until resume().
  enum class Progress { more, head, done, failed };
  enum class AtHead { go_on, pause };

  explicit RequestReader(RequestLimits limits = {}, AtHead at_head = AtHead::go_on)
      : limits_(limits), at_head_(at_head) {}

  // Adds bytes that arrived; bytes past the end of the request are dropped.
  Progress feed(std::string_view bytes);
  // The peer ended its side of the stream.
  Progress end_of_stream();
  // After `head`: frames the body from the bytes that came with the head.
  Progress resume();
  // After `head`: method, path and headers (no body yet).
  const HttpRequest& head() const { return request_; }

  // The failure text after `failed`.
  const std::string& error() const { return error_; }
  // The request after `done`; the reader is spent.
  HttpRequest take();

 private:
  enum class Stage { head, paused, length_body, chunk_line, chunk_data, done, failed };

  Progress step();
  Progress parse_head();
  Progress failed(std::string text);
  Progress start_body();
  Progress read_chunks();
  Progress wait_for_more();

  RequestLimits limits_;
  AtHead at_head_;
  Stage stage_ = Stage::head;
  // In the head stage: whether a line end arrived since the last parse. The head can only
  // become complete, or show a fault, at a line end, so a head trickled in byte by byte is
  // not parsed again for every byte.
  bool line_end_pending_ = false;
  size_t skipped_ = 0;  // empty lines before the request line, dropped from buffer_
  std::string buffer_;
  HttpRequest request_;
  size_t position_ = 0;  // in buffer_: where the unread body bytes start
  size_t scanned_ = 0;   // in buffer_: how far a chunk-size line was searched for its CRLF
  uint64_t length_ = 0;  // Content-Length, or the size of the current chunk
  std::string error_;
};

}  // namespace tovalo::broker
