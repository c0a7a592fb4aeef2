/*
 * Checks how settings.json is loaded and saved on a real file system, in a temporary folder for
 * each test. Loading falls back to the defaults and leaves the file alone, with one line on stderr
 * unless the file is simply missing. Saving writes the pretty form to a temporary beside the file
 * and then renames it into place, so a failed step leaves the old content. A file that couldn't be
 * used is moved aside by the first save. The SaveSteps parameter lets a test replace single steps
 * with failing ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "settings/file.hpp"
#include "settings/json.hpp"
#include "temp_dir.hpp"

namespace tovalo {
namespace {

using ::testing::HasSubstr;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(LoadSettings, MissingFileGivesDefaultsSilently) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_settings(dir / "settings.json"), default_settings());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json")) << "nothing is created";
}

TEST(LoadSettings, AFileThatCantBeReadGivesDefaultsAndOneLineNamingIt) {
  TempDir dir;
  auto file = dir / "settings.json";
  // A folder stands where the file should be. This has a message of its own, unlike the "ignoring
  // invalid" line for a file that can be read but not parsed.
  std::filesystem::create_directory(file);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_settings(file), default_settings());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tovalo: ignoring the settings: " + file.string() + " is not a regular file\n");
}

// The first save over a file that could not be used keeps it aside; a file mended on disk since
// the start is read again and replaced like any good one.
TEST(SaveSettings, AFileThatCouldNotBeUsedIsMovedAsideBeforeTheFirstSave) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> plant;
    // Whether the planted entry should survive under another name; false means it is replaced
    // without a word.
    bool kept;
  };
  // The comma after 1.2 makes this invalid JSON.
  const std::string typo = R"({"display":{"scale":1.2,}})";
  // The last row differs from the others: "{}" is valid by the time of the save, so there is
  // nothing to keep. The fifo matters because a plain open for reading blocks until a writer
  // comes, which would hang the test.
  const Case cases[] = {
      {"typo", [&](const auto& f) { write_file(f, typo); }, true},
      {"wrong type", [](const auto& f) { write_file(f, R"({"display":null})"); }, true},
      {"folder", [](const auto& f) { std::filesystem::create_directory(f); }, true},
      {"fifo", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, true},
      {"mended since the start", [](const auto& f) { write_file(f, "{}"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto file = dir / "settings.json";
    // Each case starts with a load that fails, as at start-up, and then swaps what is on disk. The
    // old file must go first, since neither mkfifo nor create_directory can replace it.
    write_file(file, typo);
    ::testing::internal::CaptureStderr();
    (void)load_settings(file);
    (void)::testing::internal::GetCapturedStderr();
    std::filesystem::remove_all(file);
    c.plant(file);

    ::testing::internal::CaptureStderr();
    // Two saves in a row: the second finds the good file of the first and must not move that aside
    // too.
    ASSERT_TRUE(save_settings(file, default_settings()));
    ASSERT_TRUE(save_settings(file, default_settings()));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(file), pretty_settings(default_settings()));

    // The end of the new name isn't fixed, so the folder is searched by prefix.
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with("settings.json.invalid-"))
        aside.push_back(entry.path());
    if (!c.kept) {
      EXPECT_TRUE(aside.empty());
      EXPECT_EQ(err, "");
      continue;
    }
    ASSERT_EQ(aside.size(), 1u) << "once, before the first save only";
    EXPECT_EQ(err, "tovalo: moved " + file.string() + " aside as " + aside[0].string() +
                       ": it could not be read\n");
    // lstat looks at the entry without opening it. The bytes are read back for regular files
    // alone, as reading the fifo would block.
    struct stat st {};
    ASSERT_EQ(::lstat(aside[0].c_str(), &st), 0);
    if (S_ISREG(st.st_mode)) {
      // A file set aside may still hold the client secret, so it is for its owner only.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_NE(read_file(aside[0]), "") << "the bytes are kept";
    }
  }
}

TEST(LoadSettings, InvalidFileGivesDefaultsAndOneLineAndStaysAsItIs) {
  TempDir dir;
  auto file = dir / "settings.json";
  // In turn: nothing at all, blanks, a byte-order mark, a section of the wrong type and a missing
  // last brace.
  for (std::string bad :
       {std::string(), std::string("   "), std::string("\xEF\xBB\xBF{}"),
        std::string(R"({"display":null})"), std::string(R"({"display":{"scale":1})")}) {
    SCOPED_TRACE(bad);
    write_file(file, bad);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_settings(file), default_settings());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, ::testing::StartsWith("tovalo: ignoring invalid " + file.string() + ": "));
    // The parser's reason goes into the message, so this also proves that it brings no line break
    // with it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_TRUE(err.ends_with("\n"));
    EXPECT_EQ(read_file(file), bad) << "never overwritten at start-up";
  }
}

TEST(LoadSettings, SanitisesWhatItReads) {
  TempDir dir;
  auto file = dir / "settings.json";
  // 1.7 is over the limit for scale and is read as 1.4, but the correction stays in memory: the
  // file keeps its 1.7.
  write_file(file, R"({"display":{"scale":1.7}})");
  Settings want = default_settings();
  want.display.scale = 1.4;
  EXPECT_EQ(load_settings(file), want);
  EXPECT_EQ(read_file(file), R"({"display":{"scale":1.7}})");
}

TEST(SaveSettings, WritesThePrettyFormCreatingTheFolder) {
  TempDir dir;
  auto file = dir / "new" / "deeper" / "settings.json";
  Settings s = default_settings();
  // A whole number within 0 to 48, so the sanitising on load leaves it alone and the record read
  // back is equal.
  s.display.top_offset = 13;
  ASSERT_TRUE(save_settings(file, s));
  EXPECT_EQ(read_file(file), pretty_settings(s));
  // The temporary became settings.json through the rename, so none may be left.
  EXPECT_FALSE(std::filesystem::exists(settings_temp_path(file)));
  EXPECT_EQ(load_settings(file), s);
  EXPECT_EQ(settings_temp_path(file).filename(), "settings.json.tmp");
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
      << "it holds the calendar client secret";
}

// Each step that can fail leaves the old settings.json whole and says why.
TEST(SaveSettings, AFailedStepLeavesTheOldFileWhole) {
  TempDir dir;
  auto file = dir / "settings.json";
  ASSERT_TRUE(save_settings(file, default_settings()));
  const std::string before = read_file(file);
  Settings changed = default_settings();
  changed.display.scale = 1.2;

  // The other steps stay real here, so the new content does reach the disk and the last move alone
  // fails.
  SaveSteps failing_rename = system_save_steps();
  failing_rename.replace_file = [](const auto&, const auto&) -> framework::Status {
    return framework::fail("Input/output error");
  };
  auto saved = save_settings(file, changed, failing_rename);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "can't save settings: Input/output error");
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(read_file(settings_temp_path(file)), pretty_settings(changed))
      << "the complete temporary file stays behind";

  // The complete temporary of the failed rename is still there. If a failed write didn't end the
  // save, the rename would put that in place and the last check would find the changed scale.
  SaveSteps failing_write = system_save_steps();
  failing_write.write_file = [](const auto&, auto) -> framework::Status {
    return framework::fail("No space left on device");
  };
  EXPECT_EQ(save_settings(file, changed, failing_write).error(),
            "can't save settings: No space left on device");
  EXPECT_EQ(read_file(file), before);
}

TEST(SaveSettings, RealFailuresCarryTheSystemText) {
  TempDir dir;
  write_file(dir / "plain", "x");
  // The parent is a regular file, so no folder can be made there and the failure comes before any
  // writing.
  auto saved = save_settings(dir / "plain" / "settings.json", default_settings());
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error(), ::testing::StartsWith("can't save settings: "));

  auto file = dir / "settings.json";
  ASSERT_TRUE(save_settings(file, default_settings()));
  std::filesystem::create_directory(settings_temp_path(file));  // the temporary can't be written
  auto blocked = save_settings(file, default_settings());
  ASSERT_FALSE(blocked);
  EXPECT_THAT(blocked.error(), HasSubstr("Is a directory"));
  EXPECT_EQ(read_file(file), pretty_settings(default_settings()));
}

}  // namespace
}  // namespace tovalo
