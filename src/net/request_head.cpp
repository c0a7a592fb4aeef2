#include "net/request_head.hpp"

#include <cstdint>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace tovalo::http {

namespace {

using framework::fail;

bool is_tchar(uint8_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// Visible ASCII but the quote and angle brackets, plus any non-ASCII byte.
bool is_target_byte(uint8_t c) {
  if (c >= 0x80) return true;
  return c >= 0x21 && c <= 0x7E && c != '"' && c != '<' && c != '>';
}

bool is_value_byte(uint8_t c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

// One pass over the bytes; `partial` means the input ended before the head did.
class HeadParser {
 public:
  HeadParser(std::string_view bytes, size_t max_headers) : s_(bytes), max_headers_(max_headers) {}

  framework::Result<std::optional<RequestHead>> run() {
    RequestHead head;
    // Empty lines before the request line are tolerated.
    for (;;) {
      auto end = line_end();
      if (end == LineEnd::partial) return std::nullopt;
      if (end == LineEnd::broken) return fail("invalid new line");
      if (end == LineEnd::none) break;
    }

    auto method = word(is_tchar);
    if (!method) return tl::unexpected(method.error());
    if (!*method) return std::nullopt;
    head.method.assign(**method);

    auto target = word(is_target_byte);
    if (!target) return tl::unexpected(target.error());
    if (!*target) return std::nullopt;
    head.target.assign(**target);

    static constexpr std::string_view kVersion = "HTTP/1.";
    for (char want : kVersion) {
      if (at_end()) return std::nullopt;
      if (s_[pos_] != want) return fail("invalid HTTP version");
      ++pos_;
    }
    if (at_end()) return std::nullopt;
    if (peek() != '0' && peek() != '1') return fail("invalid HTTP version");
    ++pos_;

    if (auto end = line_end(); end != LineEnd::stepped) {
      if (end == LineEnd::partial) return std::nullopt;
      return fail("invalid new line");
    }

    for (;;) {
      // An empty line ends the head.
      auto blank = line_end();
      if (blank == LineEnd::partial) return std::nullopt;
      if (blank == LineEnd::broken) return fail("invalid new line");
      if (blank == LineEnd::stepped) {
        head.length = pos_;
        return head;
      }
      uint8_t c = peek();
      // A folded continuation line starts with a blank, which is no name character.
      if (!is_tchar(c)) return fail("invalid header name");
      if (head.headers.size() == max_headers_) return fail("too many headers");

      size_t start = pos_;
      while (true) {
        if (at_end()) return std::nullopt;
        c = peek();
        if (c == ':') break;
        if (!is_tchar(c)) return fail("invalid header name");
        ++pos_;
      }
      std::string_view name = s_.substr(start, pos_ - start);
      ++pos_;

      while (true) {
        if (at_end()) return std::nullopt;
        if (peek() != ' ' && peek() != '\t') break;
        ++pos_;
      }
      start = pos_;
      size_t end;
      while (true) {
        if (at_end()) return std::nullopt;
        c = peek();
        if (c == '\r') {
          if (pos_ + 1 >= s_.size()) return std::nullopt;
          if (s_[pos_ + 1] != '\n') return fail("invalid header value");
          end = pos_;
          pos_ += 2;
          break;
        }
        if (c == '\n') {
          end = pos_;
          ++pos_;
          break;
        }
        if (!is_value_byte(c)) return fail("invalid header value");
        ++pos_;
      }
      while (end > start && (s_[end - 1] == ' ' || s_[end - 1] == '\t')) --end;
      head.headers.push_back({std::string(name), base::utf8_lossy(s_.substr(start, end - start))});
    }
  }

 private:
  // A word of the request line: one or more bytes `allowed` takes, then the space after it,
  // which is stepped over. Nullopt while the input ends before the space.
  framework::Result<std::optional<std::string_view>> word(bool (*allowed)(uint8_t)) {
    const size_t start = pos_;
    while (true) {
      if (at_end()) return std::nullopt;
      uint8_t c = peek();
      if (c == ' ' && pos_ > start) break;
      if (!allowed(c)) return fail("invalid token");
      ++pos_;
    }
    return s_.substr(start, pos_++ - start);
  }

  enum class LineEnd { none, stepped, partial, broken };

  // A line end at the read position, CRLF or a bare LF, is stepped over. `partial`: the input
  // ends before it is whole; `broken`: a CR without its LF.
  LineEnd line_end() {
    if (at_end()) return LineEnd::partial;
    if (peek() == '\n') {
      ++pos_;
      return LineEnd::stepped;
    }
    if (peek() != '\r') return LineEnd::none;
    if (pos_ + 1 >= s_.size()) return LineEnd::partial;
    if (s_[pos_ + 1] != '\n') return LineEnd::broken;
    pos_ += 2;
    return LineEnd::stepped;
  }

  bool at_end() const { return pos_ >= s_.size(); }
  uint8_t peek() const { return static_cast<uint8_t>(s_[pos_]); }

  std::string_view s_;
  size_t max_headers_;
  size_t pos_ = 0;
};

}  // namespace

framework::Result<std::optional<RequestHead>> parse_request_head(std::string_view bytes,
                                                                 size_t max_headers) {
  return HeadParser(bytes, max_headers).run();
}

}  // namespace tovalo::http
