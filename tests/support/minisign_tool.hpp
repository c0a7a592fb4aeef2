#pragma once
// Debian's minisign, run in a folder of keys it made: the real signer the update checks are
// proven against. Plus the byte-level file and base64 helpers those tests need.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace tovalo::testing {

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const std::filesystem::path& p, std::string_view data) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

inline std::string base64(std::string_view data) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(data[i]) << 16;
    if (i + 1 < data.size()) n |= static_cast<uint8_t>(data[i + 1]) << 8;
    if (i + 2 < data.size()) n |= static_cast<uint8_t>(data[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += i + 1 < data.size() ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

class MinisignTool {
 public:
  explicit MinisignTool(std::filesystem::path dir) : dir_(std::move(dir)) {}

  static bool installed() { return std::system("minisign -v >/dev/null 2>&1") == 0; }

  // Runs a shell command in the folder, its output discarded; its exit status.
  int run(const std::string& command) const {
    return std::system(("cd '" + dir_.string() + "' && " + command + " >/dev/null 2>&1").c_str());
  }

  // <name>.pub and <name>.key, without a password.
  bool make_key(const std::string& name) const {
    return run("minisign -G -W -p " + name + ".pub -s " + name + ".key") == 0;
  }

  // The key's public half as the build setting carries it: the .pub file in base64.
  std::string public_key(const std::string& name) const {
    return base64(read_bytes(dir_ / (name + ".pub")));
  }

  // The signature file minisign makes for the data (pre-hashed unless legacy), "" on failure.
  std::string sign(std::string_view data, const std::string& key, bool legacy = false) const {
    write_bytes(dir_ / "package", data);
    if (run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + key +
            ".key -m package -x package.minisig -t 'tovalo 0.5.0'") != 0)
      return "";
    return read_bytes(dir_ / "package.minisig");
  }

  // Whether minisign itself accepts the signature for the data under <name>.pub.
  bool accepts(std::string_view data, std::string_view signature,
               const std::string& name = "key") const {
    write_bytes(dir_ / "check", data);
    write_bytes(dir_ / "check.minisig", signature);
    return run("minisign -V -p " + name + ".pub -x check.minisig -m check") == 0;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace tovalo::testing
