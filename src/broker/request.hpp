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
  enum class Progress { more, done, failed };

  explicit RequestReader(RequestLimits limits = {}) : limits_(limits) {}

  // Adds bytes that arrived; bytes past the end of the request are dropped.
  Progress feed(std::string_view bytes);
  // The peer ended its side of the stream.
  Progress end_of_stream();

  // The failure text after `failed`.
  const std::string& error() const { return error_; }
  // The request after `done`; the reader is spent.
  HttpRequest take();

 private:
  enum class Stage { head, length_body, chunk_line, chunk_data, done, failed };

  Progress step();
  Progress failed(std::string text);
  Progress start_body();
  Progress read_chunks();
  Progress wait_for_more();

  RequestLimits limits_;
  Stage stage_ = Stage::head;
  std::string buffer_;
  HttpRequest request_;
  size_t position_ = 0;  // in buffer_: where the unread body bytes start
  size_t scanned_ = 0;   // in buffer_: how far a chunk-size line was searched for its CRLF
  uint64_t length_ = 0;  // Content-Length, or the size of the current chunk
  std::string error_;
};

}  // namespace tovalo::broker
