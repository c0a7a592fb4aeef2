/*
 * The constructor makes the folder on disk and the destructor deletes it, so the folder lives as
 * long as the object does.
 */
#pragma once
// A fresh folder for one test, removed with everything in it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tovalo::broker::test_support {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tovalo-broker-XXXXXX").string();
    // mkdtemp writes the name it picked over the six X's, so pattern must be a writable buffer and
    // holds the real path only after this call.
    if (!::mkdtemp(pattern.data()))
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // This overload reports a failure through the error code instead of throwing, so a failed
    // clean-up doesn't end the test run from a destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tovalo::broker::test_support
