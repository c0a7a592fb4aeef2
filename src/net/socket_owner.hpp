#pragma once
// Who owns the other end of a loopback TCP connection. A connection to 127.0.0.1 says nothing
// of its sender, and any user of the machine can make one; the kernel's socket table does
// (/proc/net/tcp: each socket's two ends and the uid that opened it).

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovalo::http {

// The uid on the line of `table` (the text of /proc/net/tcp) whose local end is `local` and
// remote end `remote`; none when no line has both.
std::optional<uint32_t> tcp_socket_owner(std::string_view table,
                                         const boost::asio::ip::tcp::endpoint& local,
                                         const boost::asio::ip::tcp::endpoint& remote);

// The uid of the process that opened the peer of an accepted IPv4 connection, from the table of
// this process's network namespace; none when it can't be told (the peer already gone, no
// table, IPv6).
std::optional<uint32_t> loopback_peer_owner(const boost::asio::ip::tcp::socket& accepted);

// True when the peer of `accepted` was opened by this process's own user: only those may talk
// to the sign-in listener.
bool peer_is_this_user(const boost::asio::ip::tcp::socket& accepted);

}  // namespace tovalo::http
