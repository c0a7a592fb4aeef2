// The token file, the table of pending requests and resolve_permission.

#include "broker/broker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <fstream>
#include <regex>

#include "broker/commands.hpp"
#include "temp_dir.hpp"

namespace tovalo::broker {
namespace {

using tovalo::testing::TempDir;

// A file that can't be opened gives an empty string, since the stream's iterators meet at once; a
// check against "" therefore doesn't prove that the file exists.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The mode is set by chmod because the umask takes bits away from a file the stream creates. The
// stream is a temporary that closes at the end of its statement, so the text is on file before the
// mode changes.
void put(const std::filesystem::path& p, const std::string& text, mode_t mode = 0600) {
  std::ofstream(p, std::ios::binary) << text;
  ::chmod(p.c_str(), mode);
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. The
// struct starts zeroed, so a path that can't be examined gives 0, which equals none of the modes
// expected here.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// regex_match must cover the whole string: 63 or 65 digits, a capital letter or a trailing newline
// all fail.
bool is_new_token(const std::string& t) { return std::regex_match(t, std::regex("[0-9a-f]{64}")); }

// The one claude-hook-token.invalid-… in the folder, or an empty path.
std::filesystem::path set_aside_in(const std::filesystem::path& dir) {
  std::filesystem::path found;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(std::string(kTokenFileName) + ".invalid-")) {
      // A second match is reported but doesn't stop the loop, and the last one found is returned.
      EXPECT_TRUE(found.empty()) << "more than one";
      found = entry.path();
    }
  return found;
}

TEST(TokenFile, MadeOwnerOnlyWhenMissing) {
  TempDir tmp;
  // Neither config nor app exists yet, so both have to be created on the way.
  auto dir = tmp.path() / "config" / "app";
  auto broker = create_broker_in(dir);
  ASSERT_TRUE(broker) << broker.error();
  const std::string token = (*broker)->token();
  EXPECT_TRUE(is_new_token(token)) << token;
  EXPECT_EQ(slurp(dir / kTokenFileName), token);
  EXPECT_EQ(mode_of(dir / kTokenFileName), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);
  // The name used while writing must be gone once the token is in place.
  EXPECT_FALSE(std::filesystem::exists(dir / "claude-hook-token.tmp"));

  // A second start on the same folder reads the file back instead of making another token, so
  // hooks that hold the first one stay valid.
  auto again = create_broker_in(dir);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->token(), token);

  // Another folder gets another token, which rules out a constant.
  TempDir other;
  EXPECT_NE((*create_broker_in(other.path()))->token(), token);
}

// The length is counted after blanks are trimmed, and 32 is the least that is kept. "31 and
// padding" is 35 bytes in the file, enough by size, but trims to 31 and is replaced. The case that
// isn't UTF-8 has 40 bytes, so its last byte is what gets it refused, not its length.
TEST(TokenFile, KeepsOrReplacesWhatItFinds) {
  const std::string forty(40, 'k');
  const struct {
    const char* name;
    std::string content;
    bool kept;
    std::string token;  // when kept
  } kCases[] = {
      {"40 characters and a line ending", forty + "\n", true, forty},
      {"blanks around", "\t " + forty + " \r\n", true, forty},
      {"exactly 32", std::string(32, 'x'), true, std::string(32, 'x')},
      {"31 characters", std::string(31, 'x'), false, ""},
      {"31 and padding", "  " + std::string(31, 'x') + "\n\n", false, ""},
      {"not UTF-8", std::string(39, 'x') + "\xff", false, ""},
      {"empty", "", false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    auto file = tmp.path() / kTokenFileName;
    put(file, c.content);
    auto broker = create_broker_in(tmp.path());
    ASSERT_TRUE(broker) << broker.error();
    if (c.kept) {
      EXPECT_EQ((*broker)->token(), c.token);
      EXPECT_EQ(slurp(file), c.content);  // not rewritten
    } else {
      // None of the refused contents is 64 hex digits, so passing here means a token was really
      // generated.
      EXPECT_TRUE(is_new_token((*broker)->token()));
      EXPECT_EQ(slurp(file), (*broker)->token());
      EXPECT_EQ(slurp(set_aside_in(tmp.path())), c.content) << "the old one is kept";
    }
  }
}

// Reading any of the three like a plain file would go wrong in its own way: opening a fifo waits
// for a writer, a folder has no text, and a link leads to somebody else's file.
TEST(TokenFile, WhatIsNotAFileInItsPlaceIsMovedAsideAndANewTokenWritten) {
  for (const char* kind : {"fifo", "folder", "link"}) {
    SCOPED_TRACE(kind);
    TempDir tmp;
    auto file = tmp.path() / kTokenFileName;
    auto outside = tmp.path() / "outside";
    // 64 characters would be long enough to be kept as a token, but 'o' is no hex digit, so
    // following the link would show up in the is_new_token check below.
    put(outside, std::string(64, 'o'));
    // The comparison needs a std::string; two char pointers would compare addresses.
    if (kind == std::string("fifo")) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    if (kind == std::string("folder")) std::filesystem::create_directory(file);
    if (kind == std::string("link")) std::filesystem::create_symlink(outside, file);
    ::testing::internal::CaptureStderr();
    auto broker = create_broker_in(tmp.path());
    // The capture ends before the first ASSERT, which could leave the test early with stderr still
    // redirected.
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(broker) << broker.error();
    EXPECT_TRUE(is_new_token((*broker)->token()));
    EXPECT_EQ(slurp(file), (*broker)->token());
    auto aside = set_aside_in(tmp.path());
    // Comparing the whole output also shows that nothing else was printed.
    EXPECT_EQ(err, "tovalo: moved " + file.string() + " aside as " + aside.string() +
                       ": it could not be read\n");
    // Moving the link aside renames the link itself, and the file it points to keeps its content.
    EXPECT_EQ(slurp(outside), std::string(64, 'o'));
  }
}

TEST(TokenFile, ReadableByOthersIsTakenBack) {
  TempDir tmp;
  auto file = tmp.path() / kTokenFileName;
  // 40 characters make an acceptable token, so the mode is the one thing to correct; the token
  // stays as it is.
  put(file, std::string(40, 'k'), 0644);
  ASSERT_TRUE(create_broker_in(tmp.path()));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(slurp(file), std::string(40, 'k'));
}

TEST(TokenFile, FolderThatCannotBeMade) {
  TempDir tmp;
  // A regular file in the middle of the path makes creating the folder fail, and the system's
  // reason ends the message.
  put(tmp.path() / "file", "x");
  auto broker = create_broker_in(tmp.path() / "file" / "app");
  ASSERT_FALSE(broker);
  EXPECT_EQ(broker.error(),
            "can't create " + (tmp.path() / "file" / "app").string() + ": Not a directory");
}

class PendingTable : public ::testing::Test {
 protected:
  // Declared before the broker and so destroyed after it: the channels are made with this
  // context's executor. No thread runs it; handlers run when receive() calls run().
  boost::asio::io_context io;
  Broker broker{std::string(64, 'a')};

  // What the waiting side gets: a decision, or none when the channel is closed.
  std::optional<PermissionDecision> receive(DecisionChannel& channel) {
    std::optional<PermissionDecision> got;
    // Tells a handler that ran with an error, where got stays empty, from one that never ran.
    bool done = false;
    channel.async_receive([&](boost::system::error_code ec, PermissionDecision d) {
      done = true;
      if (!ec) got = d;
    });
    // A context that has run out of work stays stopped, and run() would return at once without
    // calling the handler. Tests that call receive() twice depend on this restart.
    io.restart();
    io.run();
    EXPECT_TRUE(done);
    return got;
  }
};

TEST_F(PendingTable, ADecisionReachesItsRequestOnce) {
  auto one = broker.register_request(io.get_executor(), "claude-1");
  auto two = broker.register_request(io.get_executor(), "claude-2");
  EXPECT_EQ(broker.pending_count(), 2u);
  // Nobody is receiving yet, so the channel has to hold the decision until receive() asks for it
  // below.
  EXPECT_TRUE(broker.resolve_request("claude-2", PermissionDecision::deny));
  // The first answer took the entry out of the table. The late allow is refused, and the deny
  // already handed over stays as it was.
  EXPECT_FALSE(broker.resolve_request("claude-2", PermissionDecision::allow));
  EXPECT_EQ(receive(*two), PermissionDecision::deny);
  EXPECT_EQ(broker.pending_count(), 1u);
  EXPECT_TRUE(broker.resolve_request("claude-1", PermissionDecision::always_allow));
  EXPECT_EQ(receive(*one), PermissionDecision::always_allow);
  EXPECT_FALSE(broker.resolve_request("claude-3", PermissionDecision::allow));
}

TEST_F(PendingTable, ForgottenOrReplacedEntriesCloseTheirChannel) {
  auto first = broker.register_request(io.get_executor(), "claude-1");
  // The same id again replaces the entry instead of adding one: the count stays at 1, and whoever
  // waited on the first channel is released without a decision.
  auto second = broker.register_request(io.get_executor(), "claude-1");
  EXPECT_EQ(receive(*first), std::nullopt);  // answered as "ask"
  EXPECT_EQ(broker.pending_count(), 1u);
  broker.forget_request("claude-1");
  // Forgetting an id that is already gone does nothing, so the clean-up may run twice.
  broker.forget_request("claude-1");
  EXPECT_EQ(broker.pending_count(), 0u);
  EXPECT_FALSE(second->is_open());
  EXPECT_FALSE(broker.resolve_request("claude-1", PermissionDecision::allow));
}

TEST_F(PendingTable, ATaskThatStoppedWaitingDoesNotTakeTheDecision) {
  // The time-out fired and the task closed its channel, but has not removed the entry yet.
  auto channel = broker.register_request(io.get_executor(), "claude-1");
  channel->close();
  // A closed channel counts as no longer pending, so the caller hears false instead of believing
  // that the allow arrived. The entry is dropped on the same occasion.
  EXPECT_FALSE(broker.resolve_request("claude-1", PermissionDecision::allow));
  EXPECT_EQ(broker.pending_count(), 0u);
}

// Two sub-agents asking for one command: each tool that ends stands for one request.
TEST_F(PendingTable, OneToolDoneWithdrawsOneOfIdenticalRequests) {
  // The four calls are equal in every part, so a finished tool can't be matched to one id. The
  // broker has to go by counting and by age.
  const ToolCall call{"s", "Bash", Json::parse(R"({"command":"make"})")};
  auto first = broker.register_request(io.get_executor(), "claude-1", call);
  auto second = broker.register_request(io.get_executor(), "claude-2", call);
  auto third = broker.register_request(io.get_executor(), "claude-3", call);
  auto fourth = broker.register_request(io.get_executor(), "claude-4", call);

  // Approved on the bar: its own tool-done is counted off, the others still wait.
  EXPECT_TRUE(broker.resolve_request("claude-2", PermissionDecision::allow));
  EXPECT_EQ(receive(*second), PermissionDecision::allow);
  // Nothing is withdrawn, because the approval of claude-2 accounts for this end of a tool.
  // Without that count claude-1 would vanish from the bar while still unanswered.
  EXPECT_EQ(broker.withdraw_tool_call(call), std::vector<std::string>{});
  EXPECT_EQ(broker.pending_count(), 3u);

  // Answered in the terminal: the oldest goes, one per tool-done.
  EXPECT_EQ(broker.withdraw_tool_call(call), std::vector<std::string>{"claude-1"});
  EXPECT_EQ(receive(*first), std::nullopt);
  EXPECT_TRUE(third->is_open());

  // A call denied on the bar never runs: the next tool-done is another request's.
  EXPECT_TRUE(broker.resolve_request("claude-3", PermissionDecision::deny));
  // Only claude-4 is left. Had the denial been counted like an approval, this call would return
  // nothing and claude-4 would stay on the bar.
  EXPECT_EQ(broker.withdraw_tool_call(call), std::vector<std::string>{"claude-4"});
  EXPECT_FALSE(fourth->is_open());
  EXPECT_EQ(broker.withdraw_tool_call(call), std::vector<std::string>{});
}

// Session, tool and input are the same and only the agent differs. Going by age alone would
// withdraw claude-1, the wrong one.
TEST_F(PendingTable, ToolDoneOfOneAgentLeavesTheOthersRequest) {
  const Json input = Json::parse(R"({"command":"make"})");
  auto older = broker.register_request(io.get_executor(), "claude-1",
                                       ToolCall{"s", "Bash", input, "agent-a"});
  auto newer = broker.register_request(io.get_executor(), "claude-2",
                                       ToolCall{"s", "Bash", input, "agent-b"});
  EXPECT_EQ(broker.withdraw_tool_call({"s", "Bash", input, "agent-b"}),
            std::vector<std::string>{"claude-2"});
  EXPECT_TRUE(older->is_open());
  // A call that names no agent doesn't match a request that has one, so claude-1 stays.
  EXPECT_EQ(broker.withdraw_tool_call({"s", "Bash", input}), std::vector<std::string>{});
  EXPECT_EQ(broker.pending_count(), 1u);
}

TEST_F(PendingTable, ResolvePermissionPrintsOnlyForGoneRequests) {
  auto channel = broker.register_request(io.get_executor(), "claude-5");
  ::testing::internal::CaptureStdout();
  // The first call succeeds silently, the second finds the entry gone, and the third names an id
  // that was never registered. Hence two lines of output for three calls.
  resolve_permission(broker, "claude-5", PermissionDecision::allow);
  resolve_permission(broker, "claude-5", PermissionDecision::allow);
  resolve_permission(broker, "demo-9", PermissionDecision::deny);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tovalo: no pending Claude request claude-5\n"
            "tovalo: no pending Claude request demo-9\n");
  EXPECT_EQ(receive(*channel), PermissionDecision::allow);
}

// substr(7) skips "claude-", and stoull throws if no number follows. After claude-4 comes
// claude-5, provided that nothing else takes a number between the two calls.
TEST(RequestIds, ClaudeAndTheSharedCounter) {
  auto a = claude_request_id();
  auto b = claude_request_id();
  ASSERT_TRUE(a.starts_with("claude-"));
  EXPECT_EQ(std::stoull(b.substr(7)), std::stoull(a.substr(7)) + 1);
}

}  // namespace
}  // namespace tovalo::broker
