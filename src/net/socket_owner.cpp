#include "net/socket_owner.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace tovalo::http {

namespace {

// The table's form of an IPv4 end: the address's four bytes in memory order read as one
// native integer, then the port, both in uppercase hexadecimal ("0100007F:1F90" on x86).
std::string table_end(const boost::asio::ip::tcp::endpoint& end) {
  auto bytes = end.address().to_v4().to_bytes();
  uint32_t raw = 0;
  std::memcpy(&raw, bytes.data(), sizeof raw);
  return fmt::format("{:08X}:{:04X}", raw, end.port());
}

std::string_view next_field(std::string_view& line) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  size_t end = line.find(' ');
  std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

}  // namespace

std::optional<uint32_t> tcp_socket_owner(std::string_view table,
                                         const boost::asio::ip::tcp::endpoint& local,
                                         const boost::asio::ip::tcp::endpoint& remote) {
  if (!local.address().is_v4() || !remote.address().is_v4()) return std::nullopt;
  const std::string want_local = table_end(local), want_remote = table_end(remote);
  while (!table.empty()) {
    size_t eol = table.find('\n');
    std::string_view line = table.substr(0, eol);
    table.remove_prefix(eol == std::string_view::npos ? table.size() : eol + 1);
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid …
    std::string_view fields[8];
    for (auto& field : fields) field = next_field(line);
    if (fields[1] != want_local || fields[2] != want_remote) continue;
    uint32_t uid = 0;
    auto [end, ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    if (ec != std::errc() || end != fields[7].data() + fields[7].size()) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

std::optional<uint32_t> loopback_peer_owner(const boost::asio::ip::tcp::socket& accepted) {
  boost::system::error_code ec;
  auto ours = accepted.local_endpoint(ec);
  if (ec) return std::nullopt;
  auto theirs = accepted.remote_endpoint(ec);
  if (ec) return std::nullopt;
  std::ifstream file("/proc/net/tcp");
  if (!file) return std::nullopt;
  std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The peer's socket is the line seen from its side: its end local, ours remote.
  return tcp_socket_owner(table, theirs, ours);
}

bool peer_is_this_user(const boost::asio::ip::tcp::socket& accepted) {
  auto owner = loopback_peer_owner(accepted);
  return owner && *owner == static_cast<uint32_t>(::geteuid());
}

}  // namespace tovalo::http
