/*
 * Restarts the process in place with the arguments and program path saved at start-up.
 * record_command_line must run early: it makes running_executable read the path and cache it,
 * before an update can move or replace the file and change what /proc/self/exe says.
 */
#include "process.hpp"

#include <fmt/format.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "framework/updater.hpp"

namespace framework {

namespace {

std::vector<std::string>& command_line() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace

Result<std::filesystem::path> running_executable() {
  // The first result is kept for good, an error included.
  static const Result<std::filesystem::path> path = []() -> Result<std::filesystem::path> {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message());
    return p;
  }();
  return path;
}

namespace detail {

void record_command_line(int argc, char** argv) {
  command_line().assign(argv, argv + argc);
  (void)running_executable();
}

std::string exec_self() {
  auto path = running_executable();
  if (!path) return path.error();
  std::vector<std::string> args = command_line();
  if (args.empty()) args.push_back(path->string());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not change before execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Sockets and files of this process (the broker's port, the display) must not outlive it in
  // the new one.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  ::execv(path->c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace detail

}  // namespace framework
