#include "media/error_text.hpp"

#include <fmt/format.h>
#include <unistd.h>

namespace tovalo::media {

std::string media_error_text(const platform::OsError& error) {
  std::string_view message = error.message;
  while (!message.empty() &&
         (message.back() == ' ' || (message.back() >= '\t' && message.back() <= '\r')))
    message.remove_suffix(1);
  return fmt::format("{} (0x{:x})", message, error.code);
}

void write_to_stderr(std::string_view line) {
  std::string out(line);
  out.push_back('\n');
  const char* at = out.data();
  size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, at, left);
    if (n <= 0) return;
    at += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace tovalo::media
