// Display names of source app ids, and the case-blind order of names.

#include "media/app_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using tovalo::media::cmp_ignore_case;
using tovalo::media::friendly_app_name;

TEST(FriendlyAppName, CutsTheIdDownAndNamesKnownApps) {
  const struct {
    const char* id;
    const char* want;
  } kCases[] = {
      {"C:\\Program Files\\VideoLAN\\VLC\\vlc.exe", "VLC"},
      {"C:\\Program Files\\VideoLAN\\VLC\\VLC.EXE", "VLC"},
      {"C:/Apps/spotify.Exe", "Exe"},  // only .exe and .EXE are cut
      {"Spotify.exe", "Spotify"},
      {"SpotifyAB.SpotifyMusic_zpdnekdrzrea0!Spotify", "Spotify"},
      {"Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic.app", "App"},
      {"308046B0AF4A39CB", "Firefox"},
      {"msedge", "Microsoft Edge"},
      {"org.gnome.Rhythmbox3", "Rhythmbox3"},
      {"firefox-esr", "Firefox-esr"},
      {"brave-browser", "Brave"},
      {"mpv", "Mpv"},
      {"ßtream", "SStream"},
      {"éclair", "Éclair"},
      {"player.", "player."},
      {"", ""},
      {"a!", "a!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(friendly_app_name(c.id), c.want);
  }
}

TEST(CmpIgnoreCase, OrdersByFullLowerCaseAndKeepsEqualFormsUnordered) {
  std::vector<std::string> names = {"cherry", "Banana", "apple", "Zed", "zebra"};
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return cmp_ignore_case(a, b);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "Banana", "cherry", "zebra", "Zed"}));

  EXPECT_FALSE(cmp_ignore_case("Slack", "slack"));
  EXPECT_FALSE(cmp_ignore_case("slack", "Slack"));
  EXPECT_TRUE(cmp_ignore_case("Al", "alpha"));  // a proper prefix first
  // Full mappings: capital I with dot above lower-cases to two characters, and a final capital
  // sigma to the final form, so these compare equal both ways.
  EXPECT_FALSE(cmp_ignore_case("\u0130", "i\u0307"));
  EXPECT_FALSE(cmp_ignore_case("i\u0307", "\u0130"));
  EXPECT_FALSE(cmp_ignore_case("ΟΔΟΣ", "οδος"));
  EXPECT_FALSE(cmp_ignore_case("οδος", "ΟΔΟΣ"));
  EXPECT_TRUE(cmp_ignore_case("οδος", "οδοσ"));  // ς (U+03C2) sorts before σ (U+03C3)
}

}  // namespace
