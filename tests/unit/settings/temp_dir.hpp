/*
 * Gives a test its own directory for as long as one object lives, plus helpers that read and write
 * whole files as raw bytes, so contents compare exactly.
 */
#pragma once
// A fresh folder per test, removed afterwards.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tovalo::testing {

class TempDir {
 public:
  TempDir() {
    // The counter is shared by all instances in the process and the pid tells processes apart, so
    // two objects alive together get "-0" and "-1".
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tovalo-settings-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A killed run may have left a folder under a reused pid.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace tovalo::testing
