// The now-playing payload, the artwork data URL, the player list and the action argument.

#include "media/now_playing.hpp"

#include <gtest/gtest.h>

#include "media/data_url.hpp"
#include "media/media_action.hpp"

namespace {

using namespace tovalo::media;

// The payload is compared as text, so a changed key order fails even where the JSON would mean the
// same.
TEST(NowPlaying, PayloadKeepsKeyOrderAndNullsWhatIsMissing) {
  // player_display_name runs first and turns the id "spotify.exe" into "Spotify"; the JSON step
  // writes the name it is given.
  MediaSnapshot with_all{"Song", "Band", "spotify.exe", "data:image/png;base64,AA==", true};
  EXPECT_EQ(now_playing_json(player_display_name(with_all)),
            R"({"title":"Song","artist":"Band","playing":true,)"
            R"("artwork":"data:image/png;base64,AA==","app":"Spotify"})");

  // An empty artist stays an empty string, but an empty app id becomes null, as does absent
  // artwork.
  MediaSnapshot bare{"</script><b>x", "", "", std::nullopt, false};
  EXPECT_EQ(now_playing_json(player_display_name(bare)),
            R"({"title":"</script><b>x","artist":"","playing":false,"artwork":null,"app":null})");
  EXPECT_EQ(now_playing_json(std::nullopt), "null");
}

TEST(ArtworkDataUrl, EncodesPaddedBase64WithinTheLimit) {
  // These bytes reach the two characters that differ between base64 alphabets: 0xFB starts with
  // the six bits 111110, which is "+", and 0xFB 0xFF goes on with 111111, which is "/". One, two
  // and three bytes give two, one and no pads.
  std::vector<uint8_t> one = {0xFB};
  std::vector<uint8_t> two = {0xFB, 0xFF};
  std::vector<uint8_t> three = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(artwork_data_url("image/png", one), "data:image/png;base64,+w==");
  EXPECT_EQ(artwork_data_url("image/jpeg", two), "data:image/jpeg;base64,+/8=");
  EXPECT_EQ(artwork_data_url("image/x", three), "data:image/x;base64,+/+/");
  EXPECT_EQ(artwork_data_url("image/png", {}), std::nullopt);

  std::vector<uint8_t> limit(kMaxArtworkBytes, 0xAB);
  auto url = artwork_data_url("image/png", limit);
  ASSERT_TRUE(url);
  const size_t prefix = std::string("data:image/png;base64,").size();
  // Adding 2 before the division rounds up to whole groups of three: 4194304 bytes are 1398102
  // groups, so 5592408 characters.
  EXPECT_EQ(url->size(), prefix + 4 * ((kMaxArtworkBytes + 2) / 3));
  EXPECT_EQ(url->find('\n'), std::string::npos);
  EXPECT_EQ(url->substr(url->size() - 4), "qw==");  // 4194304 = 3k + 1 bytes: two pads
  // One byte over the limit gives no URL at all, not a shortened one.
  limit.push_back(0);
  EXPECT_EQ(artwork_data_url("image/png", limit), std::nullopt);
}

// An ignored id that isn't among the known players gets a label made from the id, as "org.Al"
// gives "Al". Equal labels keep known before ignored, which is why "vlc" precedes "VLC" in the
// third case.
TEST(PlayerList, AddsIgnoredPlayersOnceAndSortsByLabelIgnoringCase) {
  const struct {
    const char* name;
    std::vector<Player> known;
    std::vector<std::string> ignored;
    std::vector<Player> want;
  } kCases[] = {
      {"nothing at all", {}, {}, {}},
      {"ignored running player listed once with its own label",
       {{"spotify", "Spotify"}, {"vlc", "VLC"}},
       {"vlc", "vlc"},
       {{"spotify", "Spotify"}, {"vlc", "VLC"}}},
      {"case matters for ids", {{"vlc", "VLC"}}, {"VLC"}, {{"vlc", "VLC"}, {"VLC", "VLC"}}},
      {"labels sort case-blind, stably",
       {{"b", "Beta"}, {"x.alpha", "alpha"}},
       {"org.Al", "B"},
       {{"org.Al", "Al"}, {"x.alpha", "alpha"}, {"B", "B"}, {"b", "Beta"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(player_list(c.known, c.ignored), c.want);
  }
  EXPECT_EQ(players_value({{"vlc", "VLC"}}).dump(), R"([{"id":"vlc","label":"VLC"}])");
}

TEST(ParseMediaAction, TakesTheWireNamesInBothForms) {
  using J = nlohmann::ordered_json;
  EXPECT_EQ(parse_media_action("play_pause"), MediaAction::PlayPause);
  EXPECT_EQ(parse_media_action("previous"), MediaAction::Previous);
  EXPECT_EQ(parse_media_action(J::parse(R"({"next":null})")), MediaAction::Next);

  // Messages are compared whole. An object must have exactly one key before its value is looked
  // at, and that value must be null.
  const struct {
    J value;
    const char* error;
  } kRefused[] = {
      {"PlayPause",
       "unknown variant `PlayPause`, expected one of `play_pause`, `next`, `previous`"},
      {"", "unknown variant ``, expected one of `play_pause`, `next`, `previous`"},
      {J::parse(R"({"next":1})"), "invalid type: integer `1`, expected unit variant `next`"},
      {J::parse(R"({"next":null,"previous":null})"),
       "invalid length 2, expected map with a single key"},
      {J::object(), "invalid length 0, expected map with a single key"},
      {nullptr, "invalid type: null, expected one of `play_pause`, `next`, `previous`"},
      {J::array(), "invalid type: sequence, expected one of `play_pause`, `next`, `previous`"},
      {true, "invalid type: boolean `true`, expected one of `play_pause`, `next`, `previous`"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.value.dump());
    auto got = parse_media_action(c.value);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

}  // namespace
