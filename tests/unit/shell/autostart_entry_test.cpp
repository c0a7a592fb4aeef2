// The login entry as a desktop file: its text, the quoting of the Exec line, when an entry counts
// as on, and the file's replacement.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "framework/autostart.hpp"

namespace {

using framework::autostart_entry_enabled;
using framework::autostart_entry_text;
using framework::desktop_exec_argument;

// How a launcher reads one Exec argument back: the string escapes of the file first, then the
// field codes, then the quoting. None when the text would not come back as one argument.
std::optional<std::string> read_exec_argument(std::string_view value) {
  // Each pass works on the full output of the one before, so one backslash in the argument takes
  // four in the file: the string escapes turn four into two, and the quoting turns two into one.
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      unescaped += value[i];
      continue;
    }
    // Steps on to the escaped character; a backslash at the very end has none.
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case 's':
        unescaped += ' ';
        break;
      case 'n':
        unescaped += '\n';
        break;
      case 't':
        unescaped += '\t';
        break;
      case 'r':
        unescaped += '\r';
        break;
      case '\\':
        unescaped += '\\';
        break;
      default:
        // A single backslash before a dollar sign ends here, so the backslash that the quoting
        // adds must itself be doubled in the file.
        return std::nullopt;
    }
  }
  std::string codes;
  for (size_t i = 0; i < unescaped.size(); ++i) {
    if (unescaped[i] != '%') {
      codes += unescaped[i];
      continue;
    }
    if (i + 1 == unescaped.size() || unescaped[i + 1] != '%') return std::nullopt;  // a field code
    codes += '%';
    ++i;
  }
  // The size test comes first because front() and back() need a non-empty string, and because a
  // lone quote would otherwise pass as both the opening and the closing one.
  if (codes.size() < 2 || codes.front() != '"' || codes.back() != '"') return std::nullopt;
  std::string out;
  // Runs between the outer quotes, which are not part of the argument.
  for (size_t i = 1; i + 1 < codes.size(); ++i) {
    char c = codes[i];
    if (c == '"' || c == '`' || c == '$') return std::nullopt;  // must have been escaped
    if (c == '\\') {
      // For the four characters "a\" the backslash is at index 2, and 2 + 2 >= 4 refuses it.
      if (i + 2 >= codes.size()) return std::nullopt;  // would escape the closing quote
      char next = codes[++i];
      if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
      c = next;
    }
    out += c;
  }
  return out;
}

// A dollar sign first gets a backslash from the quoting, which the string escape then doubles.
// Line breaks and tabs need only the string escape, so they keep a single backslash. Characters
// such as ; & | and * stand unchanged, as the quotes already cover them.
TEST(AutostartEntry, ExecArgumentsAreQuotedAndEscapedTwice) {
  const struct {
    const char* argument;
    const char* written;
  } kCases[] = {
      {"/usr/bin/tovalo", R"("/usr/bin/tovalo")"},
      {"/opt/My Apps/tovalo", R"("/opt/My Apps/tovalo")"},
      {"/home/u/$HOME/tovalo", R"("/home/u/\\$HOME/tovalo")"},
      {"/home/u/a\\b", R"("/home/u/a\\\\b")"},
      {"/home/u/say \"hi\"", R"("/home/u/say \\"hi\\"")"},
      {"/home/u/`id`", R"("/home/u/\\`id\\`")"},
      {"/home/u/100%/tovalo", R"("/home/u/100%%/tovalo")"},
      {"/home/u/a;b&c|d>e<f~g*h?i#j(k)l'm", R"("/home/u/a;b&c|d>e<f~g*h?i#j(k)l'm")"},
      {"/home/u/line\nbreak\ttab", R"("/home/u/line\nbreak\ttab")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(desktop_exec_argument(c.argument), c.written);
    // Reading the text back checks the escaping independently of the expected strings above.
    EXPECT_EQ(read_exec_argument(desktop_exec_argument(c.argument)), c.argument);
  }
}

TEST(AutostartEntry, TextNamesTheAppAndStartsTheProgramWithItsArguments) {
  auto text = autostart_entry_text("Tovalo", "/opt/To valo/bin/tovalo", {});
  ASSERT_TRUE(text) << text.error();
  // Comparing the whole text also pins the order of the keys and the final line break.
  EXPECT_EQ(*text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tovalo\n"
            "Exec=\"/opt/To valo/bin/tovalo\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_TRUE(autostart_entry_enabled(*text));

  auto with_args = autostart_entry_text("Tovalo", "/usr/bin/tovalo", {"--hidden", "a b"});
  ASSERT_TRUE(with_args);
  // Each argument has its own quotes, so "a b" stays one argument; the line break in the search
  // text shows that nothing follows it.
  EXPECT_NE(with_args->find("Exec=\"/usr/bin/tovalo\" \"--hidden\" \"a b\"\n"), std::string::npos);
}

TEST(AutostartEntry, RefusesWhatADesktopFileCantCarry) {
  EXPECT_EQ(autostart_entry_text("Tovalo", "bin/tovalo", {}).error(),
            "the program's path isn't absolute");
  // The literal is split because a hex escape takes every hex digit after it: the "a" of "alo"
  // would otherwise become part of the escape. The same goes for the \x01 case below.
  EXPECT_EQ(autostart_entry_text("Tovalo",
                                 "/usr/bin/tov\xFF"
                                 "alo",
                                 {})
                .error(),
            "the program's path can't be written in a desktop entry");
  EXPECT_EQ(autostart_entry_text("Tovalo",
                                 "/usr/bin/tov\x01"
                                 "alo",
                                 {})
                .error(),
            "the program's path can't be written in a desktop entry");
  // A raw line break in the name is refused, whereas one in an Exec argument is escaped.
  EXPECT_EQ(autostart_entry_text("Tov\nalo", "/usr/bin/tovalo", {}).error(),
            "the application name can't be written in a desktop entry");
  // C0 AF is an overlong form of "/", which is not valid UTF-8.
  EXPECT_EQ(autostart_entry_text("Tovalo", "/usr/bin/tovalo", {"\xC0\xAF"}).error(),
            "an argument can't be written in a desktop entry");
  // Valid two-byte and three-byte UTF-8 sequences are accepted.
  EXPECT_TRUE(autostart_entry_text("Tovalo", "/home/\xC3\xA9l\xC3\xA8ve/\xE2\x98\x83/tovalo", {}));
}

// On is the default: a missing key or even an empty text counts as on, and only Hidden=true or
// X-GNOME-Autostart-enabled=false in the entry's group turns it off. Blanks around "=" and a
// carriage return at the line's end don't hide a value.
TEST(AutostartEntry, AnEntryIsOnUnlessHiddenOrSwitchedOff) {
  const struct {
    const char* text;
    bool on;
  } kCases[] = {
      {"[Desktop Entry]\nExec=x\n", true},
      {"", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
      // Only the entry's own group counts, and comments are not keys.
      {"[Desktop Action x]\nHidden=true\n[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\n# Hidden=true\n", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(autostart_entry_enabled(c.text), c.on);
  }
}

class AutostartFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tovalo-autostart-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Only clears the path and doesn't create it, so that a test can show that writing makes the
    // missing folders.
    std::filesystem::remove_all(dir_);
  }
  // For a symbolic link remove_all deletes the link and not its target, which matters for the link
  // to /dev/zero.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::filesystem::path dir_;
};

TEST_F(AutostartFile, WriteMakesTheFolderAndReplacesTheEntryWhole) {
  framework::AutostartEntryFile entry(dir_ / "autostart" / "test.tovalo.desktop");
  // A missing file reads as off, not as an error.
  EXPECT_EQ(entry.enabled(), false);
  ASSERT_TRUE(entry.write("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"));
  EXPECT_EQ(entry.enabled(), false);
  // This text is shorter than the first, 26 bytes against 48, so any remainder of the old entry
  // would show in the comparison below.
  ASSERT_TRUE(entry.write("[Desktop Entry]\nExec=\"/a\"\n"));
  EXPECT_EQ(entry.enabled(), true);
  EXPECT_EQ(read(entry.path()), "[Desktop Entry]\nExec=\"/a\"\n");
  // The braces make a default directory_iterator, which is the end of the range.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "autostart"), {}), 1)
      << "the temporary file is gone";

  ASSERT_TRUE(entry.remove());
  EXPECT_FALSE(std::filesystem::exists(entry.path()));
  EXPECT_TRUE(entry.remove()) << "removing a missing entry succeeds";
  EXPECT_EQ(entry.enabled(), false);
}

TEST_F(AutostartFile, FailuresCarryThePathAndTheSystemsReason) {
  // A folder in the entry's place makes all three operations fail.
  std::filesystem::create_directories(dir_ / "autostart" / "test.tovalo.desktop");
  framework::AutostartEntryFile entry(dir_ / "autostart" / "test.tovalo.desktop");
  auto path = entry.path().string();
  EXPECT_EQ(entry.enabled().error(), path + " is not a regular file");
  EXPECT_EQ(entry.write("x").error(), "can't write " + path + ": Is a directory");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  // std::filesystem::remove would delete an empty folder; with a child inside, the folder can't go
  // that way, and the expected reason is still that it is a directory.
  std::filesystem::create_directories(entry.path() / "inside");
  EXPECT_EQ(entry.remove().error(), "can't remove " + path + ": Is a directory");
}

// Opening a fifo to read normally blocks until a writer comes, and /dev/zero never ends, so a
// plain read of either would hang the caller.
TEST_F(AutostartFile, AnEntryThatIsNotAFileIsAnErrorAtOnce) {
  const auto file = dir_ / "autostart" / "test.tovalo.desktop";
  struct Case {
    const char* name;
    // Runs inside the loop, once the folder has been made anew for its case.
    std::function<void()> plant;
    std::string error;
  };
  const Case cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       file.string() + " is not a regular file"},
      {"endless device", [&] { std::filesystem::create_symlink("/dev/zero", file); },
       file.string() + " is not a regular file"},
      {"huge",
       [&] {
         std::ofstream(file).close();
         // 50 << 20 is 52428800 bytes, far over the limit of 65536, set without writing that much
         // data.
         std::filesystem::resize_file(file, 50 << 20);
       },
       file.string() + " is larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // mkfifo and create_symlink fail on a path that exists, so what the last case planted has to
    // go first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file.parent_path());
    c.plant();
    framework::AutostartEntryFile entry(file);
    auto on = entry.enabled();
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error(), c.error);
  }
}

}  // namespace
