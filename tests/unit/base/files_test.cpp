// Whole-file reads and atomic writes against a real folder.

#include "base/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/private_folder.hpp"
#include "base/report.hpp"
#include "temp_dir.hpp"

namespace tovalo::base {
namespace {

namespace fs = std::filesystem;

// Fixture for the tests that touch the disk. gtest builds a new object for each test, so each one
// starts with its own TempDir and can reuse names such as a.json.
class Files : public ::testing::Test {
 protected:
  static void put(const fs::path& path, const std::string& bytes) {
    testing::write_file(path, bytes);
  }
  // A failed read comes back as its error text in angle brackets, so a comparison with the
  // expected bytes fails and shows the reason instead of dereferencing an empty result.
  static std::string get(const fs::path& path) {
    auto read = read_file(path);
    return read ? *read : "<" + read.error() + ">";
  }

  testing::TempDir temp_;
  // Members are initialised in the order they are declared, so this has to stay below temp_.
  const fs::path dir_ = temp_.path();
};

TEST_F(Files, WritesWithTheModeAndLeavesNoTemporary) {
  const fs::path target = dir_ / "a.json";
  ASSERT_TRUE(write_file_atomically(target, "first"));
  // This write replaces an existing file, so the check of 0640 below shows that the requested mode
  // arrives together with the new bytes.
  ASSERT_TRUE(write_file_atomically(target, "second", {.mode = 0640}));
  EXPECT_EQ(get(target), "second");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // st_mode also carries the file type, and the mask leaves just the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(fs::exists(temporary_path_for(target)));
  EXPECT_EQ(temporary_path_for(target), dir_ / "a.json.tmp");

  // A caller may choose the temporary's path itself, and that one must be gone after a successful
  // write too.
  const fs::path own = dir_ / "a.json.own-tmp";
  ASSERT_TRUE(write_file_atomically(target, "third", {.temporary = own}));
  EXPECT_EQ(get(target), "third");
  EXPECT_FALSE(fs::exists(own));
}

TEST_F(Files, ThePrivateFolderIsMadeOrRepairedOwnerOnly) {
  auto mode = [](const fs::path& p) {
    // Zeroed first, because the result of lstat is not checked: if it fails the lambda gives 0,
    // which matches none of the modes expected below.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  // Nothing has made "config" yet, so the call has to create the parent as well as the last
  // folder.
  const fs::path folder = dir_ / "config" / "app.id";
  ASSERT_TRUE(make_private_folder(folder));
  EXPECT_EQ(mode(folder), 0700u);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);  // made by an older copy
  ASSERT_TRUE(make_private_folder(folder));
  EXPECT_EQ(mode(folder), 0700u);
  // A link in its place is refused, and its target left as it was.
  const fs::path elsewhere = dir_ / "elsewhere", link = dir_ / "link";
  fs::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0755);
  fs::create_directory_symlink(elsewhere, link);
  auto refused = make_private_folder(link);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), link.string() + " is not a folder of this user's");
  // A chmod that followed the link would have left 0700 here.
  EXPECT_EQ(mode(elsewhere), 0755u);
}

TEST_F(Files, RemovesAStaleTemporaryOfOursButNothingElse) {
  const fs::path target = dir_ / "a.json";
  put(temporary_path_for(target), "left by a crash");
  ASSERT_TRUE(write_file_atomically(target, "new"));
  EXPECT_EQ(get(target), "new");

  // A link in the temporary's place is not followed and not removed.
  const fs::path victim = dir_ / "victim";
  put(victim, "keep");
  // Opening the temporary through this link would put "evil" into victim, so the write has to fail
  // before it touches any bytes.
  fs::create_symlink(victim, temporary_path_for(target));
  auto written = write_file_atomically(target, "evil");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            temporary_path_for(target).string() + " is in the way and is not a file of ours");
  EXPECT_EQ(get(victim), "keep");
  EXPECT_EQ(get(target), "new");
  // is_symlink looks at the link itself, whereas exists would follow it and answer for victim.
  EXPECT_TRUE(fs::is_symlink(temporary_path_for(target)));
}

TEST_F(Files, AFailedWriteKeepsTheTargetAndRemovesTheTemporary) {
  // A folder in the target's place: the rename fails after the bytes are written.
  const fs::path target = dir_ / "folder";
  fs::create_directory(target);
  auto written = write_file_atomically(target, "bytes");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_FALSE(fs::exists(temporary_path_for(target)));

  // The parent folder "no" does not exist, so there is nowhere to create even the temporary.
  auto missing = write_file_atomically(dir_ / "no" / "such", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  // A folder in the temporary's place is not removed either.
  fs::create_directory(temporary_path_for(dir_ / "b"));
  // The folder sits at b's temporary path, so the write fails early and b itself must not appear.
  EXPECT_EQ(write_file_atomically(dir_ / "b", "x").error(), "Is a directory");
  EXPECT_FALSE(fs::exists(dir_ / "b"));
}

TEST_F(Files, ReadRefusesWhatIsNotARegularFileOrTooLarge) {
  const fs::path file = dir_ / "f";
  put(file, "12345");
  EXPECT_EQ(get(file), "12345");
  // The bound is inclusive: five bytes pass with a limit of 5, and with a limit of 4 the read is
  // refused, not cut short.
  EXPECT_TRUE(read_file(file, {.max_bytes = 5}));
  EXPECT_EQ(read_file(file, {.max_bytes = 4}).error(), file.string() + " is larger than 4 bytes");

  const fs::path link = dir_ / "link";
  fs::create_symlink(file, link);
  // Links are refused by default even when they lead to a regular file. The same link reads fine
  // once no_follow is off.
  EXPECT_EQ(read_file(link).error(), link.string() + " is not a regular file");
  EXPECT_EQ(*read_file(link, {.no_follow = false}), "12345");

  EXPECT_EQ(read_file(dir_).error(), dir_.string() + " is not a regular file");

  // A FIFO must not hang the open waiting for a writer.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_file(fifo).error(), fifo.string() + " is not a regular file");

  const fs::path missing = dir_ / "missing";
  EXPECT_EQ(read_file(missing).error(),
            "can't read " + missing.string() + ": No such file or directory");
  // Two layers: the outer result says the call did not fail, and the empty optional inside says
  // there is no file.
  auto maybe = read_file_if_exists(missing);
  ASSERT_TRUE(maybe);
  EXPECT_EQ(*maybe, std::nullopt);
  EXPECT_EQ(*read_file_if_exists(file), "12345");
  // Here file is a regular file and not a folder, so the system reports a different error than for
  // a missing name. It still counts as absent.
  EXPECT_EQ(*read_file_if_exists(file / "below"), std::nullopt);
}

TEST(Report, OneLineInOneWrite) {
  EXPECT_EQ(diagnostic_line("can't save x", "No space left on device"),
            "tovalo: can't save x: No space left on device\n");
  EXPECT_EQ(diagnostic_line("second start"), "tovalo: second start\n");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  report_to(fds[1], "no pending Claude request 7");
  // Unlike report_to, write_line adds no "tovalo: " in front, just the line end, as the expected
  // text below shows.
  write_line(fds[1], "tovalo-media: read failed");
  ::close(fds[1]);
  char buffer[128];
  // One read is enough: both lines, 62 bytes together, are already in the pipe and fit the buffer.
  ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  // read adds no terminating null, so the length has to come from n.
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)),
            "tovalo: no pending Claude request 7\ntovalo-media: read failed\n");

  ::testing::internal::CaptureStderr();
  report("applying the settings", "boom");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tovalo: applying the settings: boom\n");
}

TEST_F(Files, SetsAsideOnlyWhatIsThereAndUnusable) {
  const fs::path target = dir_ / "a.json";
  auto usable = [](std::string_view bytes) { return bytes == "good"; };
  // The outer result tells whether the call worked. The inner one holds the new path if something
  // was moved, and is empty if the file is missing or usable.
  auto aside = set_aside_unusable(target, {}, usable);
  ASSERT_TRUE(aside);
  EXPECT_FALSE(*aside) << "a missing file";
  put(target, "good");
  aside = set_aside_unusable(target, {}, usable);
  ASSERT_TRUE(aside);
  EXPECT_FALSE(*aside);
  EXPECT_EQ(get(target), "good");

  // Unreadable to anyone but the superuser, and unusable to all: kept, as the owner's alone.
  put(target, "bad");
  ::chmod(target.c_str(), 0);
  aside = set_aside_unusable(target, {}, usable);
  ASSERT_TRUE(aside && *aside);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ((*aside)->parent_path(), dir_);
  EXPECT_TRUE((*aside)->filename().string().starts_with("a.json.invalid-"));
  // The stamp changes from run to run, so its length is compared instead: 15 characters of prefix
  // and 16 of stamp.
  EXPECT_EQ((*aside)->filename().string().size(),
            std::string("a.json.invalid-20261216T141233Z").size());
  struct stat st {};
  ASSERT_EQ(::stat((*aside)->c_str(), &st), 0);
  // The mode was 0 before the move. Owner read and write is also what lets the get below succeed
  // for an ordinary user.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(get(**aside), "bad");

  // A second one within the same second keeps the first.
  put(target, "worse");
  // If the clock moves on between the two calls the names differ anyway, so the checks hold
  // whichever second this lands in.
  auto second = set_aside_unusable(target, {}, usable);
  ASSERT_TRUE(second && *second);
  EXPECT_NE(**second, **aside);
  EXPECT_EQ(get(**aside), "bad");
  EXPECT_EQ(get(**second), "worse");
}

TEST_F(Files, SetsAsideALinkItselfAndLeavesItsTargetAlone) {
  const fs::path outside = dir_ / "outside";
  put(outside, "good");
  ::chmod(outside.c_str(), 0640);
  const fs::path target = dir_ / "a.json";
  fs::create_symlink(outside, target);
  // This predicate accepts any content, so being a link is the one reason left for setting the
  // target aside.
  auto aside = set_aside_unusable(target, {}, [](std::string_view) { return true; });
  ASSERT_TRUE(aside && *aside) << "a link is not ours to read through";
  // The link itself was renamed, not replaced by a copy of what it points to.
  EXPECT_TRUE(fs::is_symlink(**aside));
  EXPECT_EQ(get(outside), "good");
  struct stat st {};
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  // chmod follows links, so tightening the rights through the moved link would have turned 0640
  // into 0600.
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "its rights untouched";
}

}  // namespace
}  // namespace tovalo::base
