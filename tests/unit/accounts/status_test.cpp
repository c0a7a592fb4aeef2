// The accounts' status and the calendar list as the pages receive them.

#include "accounts/status.hpp"

#include <gtest/gtest.h>

namespace tovalo::accounts {
namespace {

TEST(AccountsStatus, ChatGptHalf) {
  // Either token alone counts as connected, and an access token does so even with expires_at at 9.
  // Plan usage needs the exact scope: another case or a longer name doesn't grant it. A signed-out
  // account still shows its e-mail and error.
  const struct {
    const char* name;
    Saved saved;
    std::optional<std::string> error;
    const char* want;
  } cases[] = {
      {"signed out, e-mail and error kept",
       {std::nullopt, "h", "me@x", std::nullopt, std::nullopt, 0, {}},
       "ChatGPT was disconnected. Sign in again.",
       R"({"connected":false,"email":"me@x","busy":false,"error":"ChatGPT was disconnected. Sign in again.","planUsage":false})"},
      {"refresh token only, plan usage granted",
       {"c", "h", std::nullopt, "r", std::nullopt, 0, {"openid", "chatgpt.tokens.use.direct"}},
       std::nullopt,
       R"({"connected":true,"email":null,"busy":false,"error":null,"planUsage":true})"},
      {"plan scope in another case or longer",
       {"c",
        "h",
        std::nullopt,
        std::nullopt,
        "a",
        9,
        {"CHATGPT.tokens.use.direct", "chatgpt.tokens.use.direct2"}},
       std::nullopt,
       R"({"connected":true,"email":null,"busy":false,"error":null,"planUsage":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatGpt state(c.saved);
    state.error = c.error;
    AccountsStatus both;
    both.chatgpt = chatgpt_status(state);
    // Compared as text, so the order of members and the explicit nulls count too.
    EXPECT_EQ(accounts_status_json(both)["chatgpt"].dump(), c.want);
  }
}

TEST(AccountsStatus, ASignInThatWaitsShowsItsAddressAndWhyNoBrowserOpened) {
  ChatGpt chatgpt;
  chatgpt.busy = true;
  // Busy with a cancel handle but no address: signIn is then left out of the JSON altogether, not
  // sent as null.
  chatgpt.sign_in = {std::make_shared<SignInCancel>(), std::nullopt, std::nullopt};
  AccountsStatus both;
  both.chatgpt = chatgpt_status(chatgpt);
  // Until the listener is bound there is no address to show.
  EXPECT_EQ(accounts_status_json(both)["chatgpt"].dump(),
            R"({"connected":false,"email":null,"busy":true,"error":null,"planUsage":false})");
  chatgpt.sign_in.url = "http://127.0.0.1:1455/sign-in/abc";
  both.chatgpt = chatgpt_status(chatgpt);
  EXPECT_EQ(accounts_status_json(both)["chatgpt"]["signIn"].dump(),
            R"({"url":"http://127.0.0.1:1455/sign-in/abc","browserError":null})");
  Google google;
  google.busy = true;
  // No cancel handle is set here, so the address alone is enough for signIn to appear; the
  // browser's error goes beside it.
  google.sign_in.url = "http://127.0.0.1:4000/sign-in/def";
  google.sign_in.browser_error = "couldn't open the browser";
  both.google = google_status(google);
  EXPECT_EQ(
      accounts_status_json(both)["google"]["signIn"].dump(),
      R"({"url":"http://127.0.0.1:4000/sign-in/def","browserError":"couldn't open the browser"})");
}

TEST(AccountsStatus, GoogleWithoutAnEmail) {
  // Credentials are enough to be connected, even without an e-mail. The untouched ChatGPT half is
  // still sent in full, with false and null values.
  Google google(Creds{"r", "c", std::nullopt});
  AccountsStatus both;
  both.google = google_status(google);
  EXPECT_EQ(
      accounts_status_json(both).dump(),
      R"({"google":{"connected":true,"email":null,"busy":false,"error":null,"planUsage":false},)"
      R"("chatgpt":{"connected":false,"email":null,"busy":false,"error":null,"planUsage":false}})");
}

TEST(CalendarEvents, AbsentValuesAreNullAndTheInstantIsNeverSent) {
  // The last value, 1797242400, is the start time, 2026-12-14T10:00:00Z, in Unix seconds. The
  // expected JSON has no member for it, while the absent location, link and color appear as null.
  CalendarEvent e{"cal/1",      "Stand-up",   "2026-12-14T10:00:00Z", "2026-12-14T10:15:00Z",
                  false,        std::nullopt, std::nullopt,           "Work",
                  std::nullopt, 1797242400};
  EXPECT_EQ(
      serialize_calendar_events({e}),
      R"([{"id":"cal/1","title":"Stand-up","start":"2026-12-14T10:00:00Z","end":"2026-12-14T10:15:00Z",)"
      R"("allDay":false,"location":null,"link":null,"calendar":"Work","color":null}])");
  // No events give an empty list and not null.
  EXPECT_EQ(serialize_calendar_events({}), "[]");
}

}  // namespace
}  // namespace tovalo::accounts
