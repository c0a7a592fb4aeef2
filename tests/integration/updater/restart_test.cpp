// The restart after an install: the loop ends, then the process becomes the program file again,
// with the same arguments and without the descriptors it had open. The test runs this binary
// as the program: a first copy restarts, and its restarted self leaves a note.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "framework/app.hpp"
#include "framework/headless.hpp"
#include "framework/single_instance.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kPhase[] = "TOVALO_TEST_RESTART_PHASE";
constexpr char kNote[] = "TOVALO_TEST_RESTART_NOTE";
constexpr char kFd[] = "TOVALO_TEST_RESTART_FD";
constexpr char kFilter[] = "--gtest_filter=Restart.IntoTheProgramFileWithTheSameArguments";

// Phase 1 restarts from a running loop; phase 2, the restarted process, writes the note.
void run_phase(const std::string& phase, const std::string& self) {
  if (phase == "2") {
    bool inherited = fcntl(std::atoi(std::getenv(kFd)), F_GETFD) != -1;
    std::ifstream cmdline("/proc/self/cmdline");
    std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    bool same = args == self + '\0' + kFilter + '\0';
    std::ofstream(std::getenv(kNote))
        << "restarted " << (same ? "with" : "without") << " the arguments and "
        << (inherited ? "with" : "without") << " the old descriptor";
    std::_Exit(0);
  }
  int fd = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  ::setenv(kFd, std::to_string(fd).c_str(), 1);
  ::setenv(kPhase, "2", 1);
  std::string filter = kFilter;
  char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
  framework::set_process_arguments(2, argv);
  framework::Context context;
  context.identity = {"Tovalo", "0.4.1", "test.tovalo.restart"};
  auto app = framework::Builder().build(std::move(context),
                                        std::make_unique<framework::headless::HeadlessBackend>());
  if (!app) std::_Exit(3);
  app->post([a = *app] { a.restart(); });
  framework::run(*app, {});
}

TEST(Restart, IntoTheProgramFileWithTheSameArguments) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  if (const char* phase = std::getenv(kPhase)) run_phase(phase, self);

  fs::path note = fs::temp_directory_path() / ("tovalo-restart-" + std::to_string(::getpid()));
  fs::remove(note);
  std::string phase = std::string(kPhase) + "=1", where = std::string(kNote) + "=" + note.string();
  std::vector<std::string> env = {phase, where};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = kFilter;
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(note);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "restarted with the arguments and without the old descriptor");
  fs::remove(note);
}

}  // namespace
