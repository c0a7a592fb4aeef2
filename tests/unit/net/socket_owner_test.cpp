// Reading a socket's owner from the kernel's table: the line is found by both of its ends, and
// only by both.

#include "net/socket_owner.hpp"

#include <gtest/gtest.h>

namespace tovalo::http {
namespace {

using boost::asio::ip::make_address_v4;
using boost::asio::ip::tcp;

// 127.0.0.1:38500 -> 127.0.0.1:1455 owned by 1001; the listener's side owned by 0.
const char kTable[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:05AF 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "10 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:05AF 0100007F:9664 01 00000000:00000000 00:00000000 00000000     0        0 "
    "11 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:9664 0100007F:05AF 01 00000000:00000000 00:00000000 00000000  1001        0 "
    "12 1 0000000000000000 20 4 30 10 -1\n"
    "   3: 0200007F:9664 0100007F:05AF 01 00000000:00000000 00:00000000 00000000  1002        0 "
    "13 1 0000000000000000 20 4 30 10 -1\n";

TEST(SocketOwner, FindsTheLineByBothEnds) {
  tcp::endpoint listener(make_address_v4("127.0.0.1"), 1455);
  tcp::endpoint peer(make_address_v4("127.0.0.1"), 38500);
  if (htonl(1) != 1) {  // the table's addresses are in memory order: the fixture is x86's
    EXPECT_EQ(tcp_socket_owner(kTable, peer, listener), 1001u);
    EXPECT_EQ(tcp_socket_owner(kTable, listener, peer), 0u);
    EXPECT_EQ(tcp_socket_owner(kTable, {make_address_v4("127.0.0.2"), 38500}, listener), 1002u);
  }
  EXPECT_EQ(tcp_socket_owner(kTable, {peer.address(), 38501}, listener), std::nullopt);
  EXPECT_EQ(tcp_socket_owner("", peer, listener), std::nullopt);
  EXPECT_EQ(
      tcp_socket_owner("   2: 0100007F:9664 0100007F:05AF 01 0:0 00:0 0 x 0\n", peer, listener),
      std::nullopt);  // an owner that isn't a number
}

TEST(SocketOwner, AConnectionOfThisProcessIsThisUsers) {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io, {make_address_v4("127.0.0.1"), 0});
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  tcp::socket accepted = acceptor.accept();
  EXPECT_EQ(loopback_peer_owner(accepted), static_cast<uint32_t>(::geteuid()));
  EXPECT_TRUE(peer_is_this_user(accepted));
}

}  // namespace
}  // namespace tovalo::http
