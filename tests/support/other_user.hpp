#pragma once
// Another user of the machine, for tests of what other users can do to the program: a
// throwaway account made with useradd (so only when the tests run as root) and removed again,
// and commands run as it with runuser.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tovalo::testing {

class OtherUser {
 public:
  // None when this process isn't root or the account can't be made.
  static std::unique_ptr<OtherUser> create() {
    if (::geteuid() != 0) return nullptr;
    static std::atomic<int> count{0};
    std::string name = "tvt" + std::to_string(::getpid()) + "x" + std::to_string(count++);
    // Other tests may hold the account files' lock for a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (std::system(("useradd -M -N -s /bin/sh " + name + " 2>/dev/null").c_str()) == 0)
        return std::unique_ptr<OtherUser>(new OtherUser(name));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
  }
  ~OtherUser() {
    while (!started_.empty()) stop(started_.back());
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (std::system(("userdel " + name_ + " 2>/dev/null").c_str()) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const std::string& name() const { return name_; }

  // Starts `argv` as this user, reading `input` and writing both outputs to `output`; its pid,
  // or 0.
  pid_t start(const std::vector<std::string>& argv, const std::string& input,
              const std::string& output) {
    std::vector<std::string> all = {"/bin/sh",
                                    "-c",
                                    "in=$1 out=$2 user=$3; shift 3; exec runuser -u \"$user\" -- "
                                    "\"$@\" <\"$in\" >\"$out\" 2>&1",
                                    "sh",
                                    input,
                                    output,
                                    name_};
    all.insert(all.end(), argv.begin(), argv.end());
    std::vector<char*> pointers;
    for (auto& a : all) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, pointers.data(), environ) != 0) return 0;
    started_.push_back(pid);
    return pid;
  }
  // Ends a command started here (runuser passes the signal on) and reaps it.
  void stop(pid_t pid) {
    auto it = std::find(started_.begin(), started_.end(), pid);
    if (it == started_.end()) return;
    started_.erase(it);
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

 private:
  explicit OtherUser(std::string name) : name_(std::move(name)) {}
  std::string name_;
  std::vector<pid_t> started_;
};

}  // namespace tovalo::testing
