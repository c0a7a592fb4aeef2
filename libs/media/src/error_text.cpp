/*
 * Formats a platform error as one text with its code in hex, and writes lines to standard error.
 */
#include "media/error_text.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include "base/report.hpp"

namespace tovalo::media {

std::string media_error_text(const platform::OsError& error) {
  std::string_view message = error.message;
  // Trailing white space is cut so the code follows directly: "Denied\r\n" with code 5 gives
  // "Denied (0x5)".
  while (!message.empty() &&
         (message.back() == ' ' || (message.back() >= '\t' && message.back() <= '\r')))
    message.remove_suffix(1);
  return fmt::format("{} (0x{:x})", message, error.code);
}

void write_to_stderr(std::string_view line) { base::write_line(STDERR_FILENO, line); }

}  // namespace tovalo::media
