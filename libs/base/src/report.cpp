#include "base/report.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tovalo::base {

std::string diagnostic_line(std::string_view what, std::string_view error) {
  std::string line = "tovalo: ";
  line.append(what).append(": ").append(error).push_back('\n');
  return line;
}

std::string diagnostic_line(std::string_view message) {
  std::string line = "tovalo: ";
  line.append(message).push_back('\n');
  return line;
}

std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

namespace {

// One write for the whole line; a short write (a full pipe) goes on from where it stopped.
void write_all(int fd, std::string_view line) {
  // Output buffered by stdio before this line must come out before it.
  if (fd == STDOUT_FILENO) std::fflush(stdout);
  if (fd == STDERR_FILENO) std::fflush(stderr);
  while (!line.empty()) {
    ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to say it
    line.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void report(std::string_view what, std::string_view error) {
  write_all(STDERR_FILENO, diagnostic_line(what, error));
}

void report(std::string_view message) { write_all(STDERR_FILENO, diagnostic_line(message)); }

void report_to(int fd, std::string_view message) { write_all(fd, diagnostic_line(message)); }

void write_line(int fd, std::string_view line) {
  std::string out(line);
  out.push_back('\n');
  write_all(fd, out);
}

}  // namespace tovalo::base
