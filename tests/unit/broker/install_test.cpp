// The hook installer on real files: round trips that keep everything else, refusals that
// touch nothing, the backup and the temporary file.

#include "broker/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "temp_dir.hpp"

namespace tovalo::broker {
namespace {

using tovalo::testing::TempDir;
namespace fs = std::filesystem;

// Eight times eight characters make 64 hex digits, the form of a generated token. The text is easy
// to search for in files that must not contain it.
const std::string kFixtureToken = [] {
  std::string t;
  for (int i = 0; i < 8; ++i) t += "feedc0de";
  return t;
}();

// Where the completion commands read the token; the file need not exist for the installer.
const fs::path kTokenFile = "/home/u/.config/tovalo/claude-hook-token";

HookCredentials creds(std::string_view token) { return {token, kTokenFile}; }

// A missing file reads as an empty string, so where absence matters the tests ask fs::exists as
// well.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// TOVALO_TEST_DATA is a macro that has to be defined by the build. A fixture that isn't found
// reads as empty text, which shows up as a failed comparison.
std::string fixture(const char* name) {
  return slurp(fs::path(TOVALO_TEST_DATA) / "broker" / name);
}

struct FileInfo {
  mode_t mode = 0;
  // A file replaced by rename gets another inode, so an unchanged number means that the file was
  // not replaced.
  ino_t inode = 0;
};

// stat follows links: for a linked settings file this is the target's mode and inode. Whether a
// path is itself a link has to be asked with fs::is_symlink.
FileInfo info(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return {st.st_mode & 07777, st.st_ino};
}

class Installer : public ::testing::Test {
 protected:
  TempDir home;
  // These initializers run in the order of declaration, and each uses an earlier member: home must
  // stay before path, and path before backup and temporary.
  fs::path path = claude_settings_path_in(home.path());
  fs::path backup = settings_backup_path(path);
  fs::path temporary = settings_temporary_path(path);

  // Makes the folder too, so a test that never calls this starts without .claude. The chmod makes
  // the mode independent of the umask and also applies to a file that was already there.
  void write(const std::string& text, mode_t mode = 0600) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
  }
  // Json::parse throws on broken JSON, which fails the test that called it.
  Json read_back() { return Json::parse(slurp(path)); }
};

TEST_F(Installer, NamesBesideTheSettingsFile) {
  EXPECT_EQ(path, home.path() / ".claude" / "settings.json");
  EXPECT_EQ(backup.filename(), "settings.json.tovalo-backup");
  EXPECT_EQ(temporary.filename(), "settings.json.tovalo-tmp");
}

TEST_F(Installer, RoundTripKeepsEverythingElseByteForByte) {
  // Three fixtures belong together: the user's file with an old handler of ours in it, the file
  // after installing, and the file after removing.
  const std::string original = fixture("settings-full.json");
  write(original, 0640);
  EXPECT_TRUE(hook_installed(path));  // the old token still counts as ours

  auto installed = install_hook(path, creds(kFixtureToken));
  ASSERT_TRUE(installed);
  // Compared as text and not as parsed JSON, so the order of members and the layout count as well.
  EXPECT_EQ(slurp(path), fixture("settings-full.installed.json"));
  // The backup is the user's content without the handlers that carry a bearer token.
  EXPECT_EQ(slurp(backup), fixture("settings-full.removed.json"));
  // The file now holds the token: what the group could read becomes the owner's alone.
  EXPECT_TRUE(installed->tightened);
  EXPECT_EQ(info(path).mode, 0600u);
  EXPECT_EQ(info(backup).mode, 0600u);
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(hook_installed(path));

  ASSERT_TRUE(remove_hook(path));
  // The result is the "removed" fixture and not the original, because the original already held
  // one of our handlers and that goes too.
  EXPECT_EQ(slurp(path), fixture("settings-full.removed.json"));
  EXPECT_EQ(slurp(backup), fixture("settings-full.removed.json"));
  EXPECT_FALSE(hook_installed(path));
  // After "Remove", no file beside Claude Code's settings holds a token, old or new.
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    // Looks at every file in the folder, so a token left in a backup or a temporary file would be
    // found as well, under whatever name.
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(slurp(entry.path()).find(kFixtureToken), std::string::npos);
    EXPECT_EQ(slurp(entry.path()).find("old-token-"), std::string::npos);
  }

  // Nothing of ours is left: removing again writes nothing at all.
  auto before = info(path);
  ASSERT_TRUE(remove_hook(path));
  // Settings are replaced by renaming a new file over the old one. The same inode therefore means
  // no write took place, which equal content alone wouldn't show.
  EXPECT_EQ(info(path).inode, before.inode);
  EXPECT_EQ(slurp(backup), fixture("settings-full.removed.json"));
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(Installer, CreatesTheFolderAndAPrivateFile) {
  // Nothing was written before, so the installer has to create .claude itself.
  ASSERT_TRUE(install_hook(path, creds("tok")));
  // The command contains characters that JSON must escape, so the handler is built as a Json value
  // and dumped rather than pasted into the text below. Both completion events get this same
  // handler; only PermissionRequest is an HTTP hook and carries the token in a header.
  const std::string done = completion_command(kTokenFile, "/claude/tool-done");
  Json handler = Json::object();
  handler["type"] = "command";
  handler["command"] = done;
  handler["timeout"] = 10;
  const std::string completion = handler.dump();
  EXPECT_EQ(read_back(), Json::parse(R"({
  "hooks": {
    "PermissionRequest": [
      {
        "matcher": "*",
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:47823/claude/permission",
            "timeout": 600,
            "headers": {
              "Authorization": "Bearer tok"
            }
          }
        ]
      }
    ],
    "PostToolUse": [{"matcher": "*", "hooks": [)" +
                                     completion + R"(]}],
    "PostToolUseFailure": [{"matcher": "*", "hooks": [)" +
                                     completion + R"(]}]
  }
})"));
  EXPECT_EQ(info(path).mode, 0600u);
  // There was no earlier file, so there is nothing to back up.
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_TRUE(hook_installed(path));
}

// The completion hooks are commands that Claude Code runs with the shell, the hook's input on
// their standard input: the token stays out of every command line, and with nobody answering
// (the program not running, no token file) they print nothing and succeed.
TEST_F(Installer, CompletionCommandsAreSilentAndKeepTheTokenOffTheCommandLine) {
  // The blank and the apostrophe in the folder's name test how the command quotes the path.
  const fs::path token_file = home.path() / "it's here" / "claude-hook-token";
  fs::create_directories(token_file.parent_path());
  std::ofstream(token_file) << kFixtureToken;
  const std::string command = completion_command(token_file, "/claude/tool-done");
  EXPECT_EQ(command.find(kFixtureToken), std::string::npos);
  // The first round has a token to send but expects no one to answer; the second has no token
  // file. Both must end with status 0 and no output, or the user would see a failing hook after
  // each tool.
  for (const fs::path& file : {token_file, home.path() / "missing"}) {
    SCOPED_TRACE(file.string());
    const std::string script = completion_command(file, "/claude/tool-done");
    const fs::path out = home.path() / "out";
    std::string quoted = "'";
    // Inside single quotes the shell takes everything literally except the quote itself. Each one
    // becomes '\'' (close, an escaped quote, open again), so it's turns into it'\''s.
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // The {} stands in for the hook's input on standard input. Standard error goes to the same
    // file as the output, so a message from the shell or a tool counts as noise too.
    const std::string run = "echo '{}' | sh -c " + quoted + " >'" + out.string() + "' 2>&1";
    // The status of a pipeline is that of its last command, here the script and not echo.
    EXPECT_EQ(std::system(run.c_str()), 0);
    EXPECT_EQ(slurp(out), "");
  }
}

// Files of an earlier run never stand in the way, whatever their rights or kind; the user's own
// rights on settings.json are kept.
TEST_F(Installer, BackupAndTemporaryAreMadeAfresh) {
  // Even the owner may not write to this file. Installing still works because the file is replaced
  // by rename, which needs rights on the folder and not on the file.
  write(R"({"model": "x"})", 0400);
  const fs::path victim = home.path() / "victim";
  std::ofstream(victim) << "keep";
  // Both names lead to the victim, so opening either one for writing without removing the link
  // first would overwrite it.
  fs::create_symlink(victim, backup);
  fs::create_symlink(victim, temporary);
  // The first round meets the planted links, the second the real backup that the first one left.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto installed = install_hook(path, creds("t"));
    ASSERT_TRUE(installed) << installed.error();
    // 0400 already keeps group and others out, so there is nothing to tighten, and the user's own
    // mode is carried over to the new file.
    EXPECT_FALSE(installed->tightened);
    EXPECT_EQ(info(path).mode, 0400u);
    EXPECT_FALSE(fs::is_symlink(backup));
    EXPECT_EQ(info(backup).mode, 0600u);
    EXPECT_FALSE(fs::exists(temporary));
  }
  ASSERT_TRUE(remove_hook(path));
  EXPECT_EQ(read_back(), Json::parse(R"({"model": "x"})"));
  // Checked after two installs and a removal, so no write along the way went through the links.
  EXPECT_EQ(slurp(victim), "keep");
}

TEST_F(Installer, LinkedSettingsAreWrittenThroughToTheTarget) {
  const fs::path dotfiles = home.path() / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(path.parent_path());
  const fs::path target = dotfiles / "claude.json";
  std::ofstream(target) << R"({"model": "x"})";
  ::chmod(target.c_str(), 0600);
  // A relative target counts from the folder that holds the link, here .claude, and not from the
  // working directory.
  fs::create_symlink("../dotfiles/claude.json", path);

  ASSERT_TRUE(install_hook(path, creds("t")));
  // Renaming onto the link would have replaced it with a plain file and cut the settings off from
  // the user's dotfiles.
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_TRUE(hook_installed(path));
  EXPECT_EQ(Json::parse(slurp(target))["model"], "x");
  // The backup stands beside the link, not beside the target. The settings held no handler of
  // ours, so it has the original bytes, without new formatting.
  EXPECT_EQ(slurp(backup), R"({"model": "x"})");
  // The name is built from the target here, so this looks in the dotfiles folder for leftovers.
  EXPECT_FALSE(fs::exists(settings_temporary_path(target)));
  ASSERT_TRUE(remove_hook(path));
  EXPECT_TRUE(fs::is_symlink(path));
  // Removing restores the content but not the layout: a rewritten file has two blanks per level
  // and a newline at its end.
  EXPECT_EQ(slurp(target), "{\n  \"model\": \"x\"\n}\n");

  // A link to nothing yet: the target is created.
  fs::remove(target);
  ASSERT_TRUE(install_hook(path, creds("t")));
  EXPECT_TRUE(fs::is_symlink(path));
  // No file existed whose mode could be kept, so the new target is private to the owner.
  EXPECT_EQ(info(target).mode, 0600u);
}

TEST_F(Installer, InstallingTwiceLeavesOneGroupWithTheNewToken) {
  // A group of the user's under the same event, which must survive both installs.
  write(
      R"({"hooks":{"PermissionRequest":[{"matcher":"Bash","hooks":[{"type":"command","command":"x"}]}]}})");
  ASSERT_TRUE(install_hook(path, creds("first")));
  const std::string after_first = slurp(path);
  ASSERT_TRUE(install_hook(path, creds("second")));
  // The backup keeps the user's own hook, not the token written before.
  EXPECT_EQ(Json::parse(slurp(backup)), remove_own_hooks(Json::parse(after_first)));
  EXPECT_EQ(slurp(backup).find("Bearer first"), std::string::npos);
  auto requests = read_back()["hooks"]["PermissionRequest"];
  // One group of the user's and one of ours: the second install replaced the group with the old
  // token instead of adding to it. Ours stands last, so the user's keeps its place.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["matcher"], "Bash");
  EXPECT_EQ(requests[1], own_hook_group(creds("second")));
}

TEST_F(Installer, EmptyOrBlankFileIsAnEmptyObject) {
  write(" \n\t\r\n");
  ASSERT_TRUE(install_hook(path, creds("t")));
  // Without a second argument own_hook_group gives the PermissionRequest group; entries 1 and 2 of
  // kOwnHooks give the two completion events.
  EXPECT_EQ(read_back(),
            Json::parse(R"({"hooks":{"PermissionRequest":[)" + own_hook_group(creds("t")).dump() +
                        R"(],"PostToolUse":[)" + own_hook_group(creds("t"), kOwnHooks[1]).dump() +
                        R"(],"PostToolUseFailure":[)" +
                        own_hook_group(creds("t"), kOwnHooks[2]).dump() + "]}}"));
  // The backup has the blank bytes as they were, not the {} they are taken for.
  EXPECT_EQ(slurp(backup), " \n\t\r\n");
}

TEST_F(Installer, RepeatedKeyKeepsTheFirstPlaceAndTheLastValue) {
  write(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_TRUE(install_hook(path, creds("t")));
  // The key a stays first but has the later value 3, and the new hooks member goes to the end.
  EXPECT_TRUE(slurp(path).starts_with("{\n  \"a\": 3,\n  \"b\": 2,\n  \"hooks\": {"));
}

// The cases fail at different stages: some can't be read as text or JSON, some aren't an object,
// and the last three are good JSON with the wrong shape under hooks. The depth limit is the hook
// reader's: five bytes come before the brackets, and the 127th of them is at column 132.
TEST_F(Installer, RefusesWhatItDoesNotUnderstandAndTouchesNothing) {
  const std::string p = path.string();
  const struct {
    const char* name;
    std::string content;
    std::string error;  // a prefix
    bool parses;        // hook_installed can still read it
  } kCases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{}",
       p + " isn't valid JSON (unexpected byte-order mark at line 1 column 1); not touching it",
       false},
      {"comment", "{ // mine\n}", p + " isn't valid JSON (", false},
      {"trailing comma", "{\"a\": 1,}", p + " isn't valid JSON (", false},
      {"deep nesting", "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}",
       p + " isn't valid JSON (recursion limit exceeded at line 1 column 132); not touching it",
       false},
      {"an array", "[]", p + " isn't a JSON object; not touching it", false},
      {"a string", "\"x\"", p + " isn't a JSON object; not touching it", false},
      {"not UTF-8", "{\"a\": \"\xff\"}", "can't read " + p + ": stream did not contain valid UTF-8",
       false},
      {"hooks is an array", R"({"hooks": []})",
       "`hooks` in settings.json isn't an object; not touching it", true},
      {"PermissionRequest is an object", R"({"hooks": {"PermissionRequest": {}}})",
       "`hooks.PermissionRequest` isn't an array; not touching it", true},
      {"PostToolUse is a string", R"({"hooks": {"PostToolUse": "x"}})",
       "`hooks.PostToolUse` isn't an array; not touching it", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    write(c.content);
    auto installed = install_hook(path, creds("t"));
    // Removing runs on the same file and must refuse with the same message, so neither direction
    // is more lenient than the other.
    auto removed = remove_hook(path);
    ASSERT_FALSE(installed);
    ASSERT_FALSE(removed);
    EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    EXPECT_EQ(removed.error(), installed.error());
    // For these cases the text in the brackets comes from the JSON reader, so only the beginning
    // and the end of the message are checked.
    if (c.error.ends_with("(")) {
      EXPECT_TRUE(installed.error().ends_with("); not touching it"));
    }
    EXPECT_EQ(slurp(path), c.content);
    // No backup either: the content is judged before anything is written.
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(hook_installed(path));
    // The wrong shapes under hooks get past the reader and are refused by the installer later;
    // reading alone succeeds there.
    EXPECT_EQ(read_claude_settings(path).has_value(), c.parses);
  }
}

TEST_F(Installer, UnreadableFile) {
  // create_directories makes settings.json itself a folder, so the name exists but there is no
  // file to read.
  fs::create_directories(path);  // a folder where the file should be
  auto result = install_hook(path, creds("t"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), path.string() + " is not a regular file");
  EXPECT_FALSE(hook_installed(path));
}

// Whatever is in the file's place, the installer answers at once, writes through no link of
// its own names, and changes nothing but the file (or a linked file's target, on purpose).
TEST_F(Installer, FilesThatAreNotWhatTheySeem) {
  struct Case {
    const char* name;
    // Puts the obstacle in place, with the path of a file outside .claude that it may link to. It
    // returns void, which an ASSERT in the body requires; such an ASSERT leaves just the function
    // and not the test.
    std::function<void(const fs::path& outside)> plant;
    bool installs;
    // True for the link at the settings path alone: that one is the user's and is followed on
    // purpose.
    bool outside_changes;
  };
  // A fifo without a writer would hold up a blocking open, and /dev/zero never reaches its end, so
  // these two would hang a reader that doesn't check what it has opened.
  const Case cases[] = {
      {"fifo", [&](const fs::path&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false, false},
      {"endless device", [&](const fs::path&) { fs::create_symlink("/dev/zero", path); }, false,
       false},
      {"link to a file outside",
       [&](const fs::path& outside) { fs::create_symlink(outside, path); }, true, true},
      {"link at the temporary path",
       [&](const fs::path& outside) {
         write("{}");
         // The settings file itself is fine, so installing succeeds, but the link in the
         // temporary's place must be replaced and not written through.
         fs::create_symlink(outside, temporary);
       },
       true, false},
      {"50 MB",
       [&](const fs::path&) {
         write("{}");
         // Grows the file to 50 * 1,048,576 = 52,428,800 bytes by filling it up with zeros; the
         // installer refuses it.
         fs::resize_file(path, 50 << 20);
       },
       false, false},
      {"folder", [&](const fs::path&) { fs::create_directories(path); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears away the previous obstacle. remove_all deletes a link and not what it points to, so
    // /dev/zero and the outside file aren't touched.
    fs::remove_all(home.path() / ".claude");
    fs::create_directories(path.parent_path());
    const fs::path outside = home.path() / "outside.json";
    // Written anew for each case, because the link case before it leaves hooks in this file.
    std::ofstream(outside, std::ios::binary) << "{}";
    c.plant(outside);
    auto result = install_hook(path, creds(kFixtureToken));
    EXPECT_EQ(result.has_value(), c.installs) << (result ? "" : result.error());
    if (c.outside_changes) {
      // The change arrived in the target, which shows that the link was followed.
      EXPECT_TRUE(Json::parse(slurp(outside)).contains("hooks"));
    } else {
      EXPECT_EQ(slurp(outside), "{}");
    }
    if (c.installs) {
      EXPECT_TRUE(hook_installed(path));
    }
  }
}

TEST_F(Installer, FailedRenameLeavesTheFileAndTheTemporary) {
  const std::string original = R"({"model": "x"})";
  write(original);
  // Takes the place of the real rename and reports an error without moving anything, so the
  // failure hits the last step, when the new content is already written.
  SettingsFileOps failing{[](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::read_only_file_system);
  }};
  auto result = install_hook(path, creds("t"), failing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "can't write " + path.string() + ": Read-only file system");
  EXPECT_EQ(slurp(path), original);
  // The backup is made before the rename, so it exists although the install failed.
  EXPECT_EQ(slurp(backup), original);
  // The temporary holds the complete new settings, which shows that the rename was the only step
  // missing.
  EXPECT_EQ(Json::parse(slurp(temporary))["hooks"]["PermissionRequest"][0],
            own_hook_group(creds("t")));
  // The next write truncates what was left behind.
  ASSERT_TRUE(install_hook(path, creds("u")));
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(hook_installed(path));
}

TEST_F(Installer, RemovingTheOnlyGroupMovesTheLastMemberIntoItsPlace) {
  // hooks comes first here and model second, so removing hooks leaves its place to model.
  write(R"({"hooks": {"PermissionRequest": [)" + own_hook_group(creds("t")).dump() +
        R"(]}, "model": "x"})");
  ASSERT_TRUE(remove_hook(path));
  EXPECT_EQ(slurp(path), "{\n  \"model\": \"x\"\n}\n");
  ASSERT_TRUE(install_hook(path, creds("t")));
  // Installing adds hooks at the end, so removing and installing again doesn't bring back the
  // original order of the members.
  EXPECT_TRUE(slurp(path).starts_with("{\n  \"model\": \"x\",\n  \"hooks\": {"));
}

// Taking a member out of an object moves the last one into the gap: from a, hooks, b, c comes a,
// c, b. Empty groups, lists and objects are pruned on the way up, even when nothing of ours was in
// them. Values of an unexpected shape are passed over unchanged.
TEST(InstallerLogic, PruningAndSwapRemove) {
  // Our own group is generated and not written out, so the cases follow when its form changes.
  const std::string own = own_hook_group(creds("t")).dump();
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } kCases[] = {
      {"the last member takes the removed one's place",
       R"({"a":1,"hooks":{"PermissionRequest":[)" + own + R"(]},"b":2,"c":3})",
       R"({"a":1,"c":3,"b":2})"},
      {"inside hooks too", R"({"hooks":{"A":[],"PermissionRequest":[)" + own + R"(],"B":1,"C":2}})",
       R"({"hooks":{"A":[],"C":2,"B":1}})"},
      {"an own handler among the user's",
       R"({"hooks":{"PermissionRequest":[{"matcher":"m","hooks":[{"type":"command"},{"type":"http","url":"http://127.0.0.1:47823/claude/old"},{"type":"x"}]}]}})",
       R"({"hooks":{"PermissionRequest":[{"matcher":"m","hooks":[{"type":"command"},{"type":"x"}]}]}})"},
      {"empty user groups and containers go even without own handlers",
       R"({"hooks":{"PermissionRequest":[{"matcher":"m","hooks":[]}]},"z":0})", R"({"z":0})"},
      {"an empty hooks object goes", R"({"hooks":{},"z":0})", R"({"z":0})"},
      {"an empty PermissionRequest goes", R"({"hooks":{"PermissionRequest":[],"Stop":[]}})",
       R"({"hooks":{"Stop":[]}})"},
      {"groups of other shapes stay",
       R"({"hooks":{"PermissionRequest":[5,{"matcher":"m"},{"hooks":{}},{"hooks":[1]}]}})",
       R"({"hooks":{"PermissionRequest":[5,{"matcher":"m"},{"hooks":{}},{"hooks":[1]}]}})"},
      {"not ours: HTTP in capitals, loopback name, other port",
       R"({"hooks":{"PermissionRequest":[{"hooks":[{"type":"HTTP","url":"http://127.0.0.1:47823/claude/permission"},{"type":"http","url":"http://localhost:47823/claude/permission"},{"type":"http","url":"http://127.0.0.1:47824/claude/permission"},{"type":"http","url":5}]}]}})",
       R"({"hooks":{"PermissionRequest":[{"hooks":[{"type":"HTTP","url":"http://127.0.0.1:47823/claude/permission"},{"type":"http","url":"http://localhost:47823/claude/permission"},{"type":"http","url":"http://127.0.0.1:47824/claude/permission"},{"type":"http","url":5}]}]}})"},
      {"hooks of another type are passed over", R"({"hooks":[1]})", R"({"hooks":[1]})"},
      {"the completion hooks go with it, the user's stay",
       R"({"hooks":{"PostToolUse":[{"matcher":"*","hooks":[{"type":"command","command":"fmt"},{"type":"http","url":"http://127.0.0.1:47823/claude/tool-done"}]}],"PermissionRequest":[)" +
           own +
           R"(],"PostToolUseFailure":[{"hooks":[{"type":"http","url":"http://127.0.0.1:47823/claude/tool-done"}]}]}})",
       R"({"hooks":{"PostToolUse":[{"matcher":"*","hooks":[{"type":"command","command":"fmt"}]}]}})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The dump is compared as text, because the order of the members is part of what is tested.
    EXPECT_EQ(remove_own_hooks(Json::parse(c.in)).dump(), c.out);
  }
  // A URL is ours when it starts with scheme, address, port and /claude/ exactly. What follows may
  // be anything, so handlers with older paths are recognised too.
  EXPECT_TRUE(is_own_hook_url("http://127.0.0.1:47823/claude/"));
  EXPECT_TRUE(is_own_hook_url("http://127.0.0.1:47823/claude/anything?x"));
  // The slash at the end belongs to the prefix, so the bare folder name doesn't count.
  EXPECT_FALSE(is_own_hook_url("http://127.0.0.1:47823/claude"));
  EXPECT_FALSE(is_own_hook_url("https://127.0.0.1:47823/claude/permission"));
  // The slash directly after the port keeps 478230 from passing for 47823 with something behind
  // it.
  EXPECT_FALSE(is_own_hook_url("http://127.0.0.1:478230/claude/"));
}

}  // namespace
}  // namespace tovalo::broker
