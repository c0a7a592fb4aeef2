// Which program files belong to the package manager: root's, in a folder packages install into.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/updater.hpp"

namespace framework {
namespace {

TEST(SystemCopy, SystemFoldersAreThePackagesOnly) {
  const struct {
    const char* path;
    bool system;
  } kCases[] = {
      {"/usr/bin/tovalo", true},
      {"/usr/games/tovalo", true},
      {"/usr/lib/tovalo/tovalo", true},
      {"/bin/tovalo", true},
      {"/usr/local/bin/tovalo", false},  // the administrator's own installs
      {"/usr/bin/../local/bin/tovalo", false},
      {"/opt/tovalo/tovalo", false},
      {"/usrx/bin/tovalo", false},
      {"/home/ana/tovalo/build/release/src/tovalo", false},
      {"/tmp/root/usr/bin/tovalo", false},  // a package unpacked somewhere else
      {"usr/bin/tovalo", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(in_system_folder(c.path), c.system) << c.path;
}

TEST(SystemCopy, OnlyRootsFilesThereCount) {
  // A file that root owns in /usr, as every Debian system has.
  EXPECT_TRUE(installed_by_package_manager("/usr/bin/env"));
  EXPECT_FALSE(installed_by_package_manager("/usr/bin/no-such-program-here"));
  // Root's file outside the system folders, like a build or an unpacked package.
  auto own =
      std::filesystem::temp_directory_path() / ("tovalo-system-copy-" + std::to_string(::getpid()));
  std::ofstream(own) << "program";
  EXPECT_FALSE(installed_by_package_manager(own));
  std::filesystem::remove(own);
}

}  // namespace
}  // namespace framework
