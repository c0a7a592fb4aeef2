// libFuzzer target: the request-head parser and the request reader on arbitrary bytes.
// Checks that a complete head parses the same from exactly its own bytes, and that feeding a
// request in pieces ends exactly as feeding it at once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "broker/request.hpp"
#include "net/request_head.hpp"

using namespace tovalo::broker;
using tovalo::http::parse_request_head;
using tovalo::http::RequestHead;

namespace {

struct Outcome {
  RequestReader::Progress progress;
  std::string error;
  std::string body;
};

Outcome read_in_pieces(std::string_view bytes, size_t piece, const RequestLimits& limits) {
  RequestReader reader(limits);
  auto p = RequestReader::Progress::more;
  for (size_t at = 0; at < bytes.size() && p == RequestReader::Progress::more; at += piece)
    p = reader.feed(bytes.substr(at, piece));
  if (p == RequestReader::Progress::more) p = reader.end_of_stream();
  Outcome out{p, reader.error(), {}};
  if (p == RequestReader::Progress::done) out.body = reader.take().body;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece size, so reads split heads and chunk lines anywhere.
  size_t piece = 1 + data[0] % 17;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  for (size_t slots : {size_t{4}, size_t{64}}) {
    auto head = parse_request_head(bytes, slots);
    if (head && *head) {
      const RequestHead& h = **head;
      if (h.length == 0 || h.length > bytes.size() || h.headers.size() > slots) abort();
      auto again = parse_request_head(bytes.substr(0, h.length), slots);
      if (!again || !*again || (*again)->length != h.length || (*again)->method != h.method ||
          (*again)->target != h.target || (*again)->headers.size() != h.headers.size())
        abort();
    }
  }

  // Small limits so the fuzzer reaches them.
  RequestLimits limits{256, 8, 1024, 32};
  Outcome whole = read_in_pieces(bytes, bytes.size() + 1, limits);
  Outcome split = read_in_pieces(bytes, piece, limits);
  if (whole.body.size() > limits.max_body || split.body.size() > limits.max_body) abort();
  // The head limit is checked after each read, so where it applies depends on the reads.
  if (whole.error == "headers too large" || split.error == "headers too large") return 0;
  if (whole.progress != split.progress || whole.body != split.body || whole.error != split.error)
    abort();
  return 0;
}
