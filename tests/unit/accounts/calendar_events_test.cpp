// Reading Google Calendar answers into the bar's events, their order, the URL pieces and the
// reminder decision.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "accounts/google/events.hpp"

namespace tovalo::accounts {
namespace {

// Loads one stored answer. A file that can't be opened leaves the text empty, and that empty text
// goes to the parser.
Json fixture(const std::string& name) {
  std::ifstream in(std::string(TOVALO_TEST_DATA) + "/calendar/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// The offset is subtracted from the written time: 2026-12-14 starts at 1797206400, so 10:00+01:00
// is 09:00 UTC, 32400 s later, and 10:00-05:30 is 15:30 UTC, 55800 s later. Text that is cut
// short, has a non-digit in a number or names a time before 1970 must give nullopt.
TEST(StartInstant, ReadsEveryFormTheApiGives) {
  struct Case {
    const char* text;
    std::optional<int64_t> instant;
  } cases[] = {
      {"2026-12-14T10:00:00+01:00", 1797238800},  // 09:00 UTC
      {"2026-12-14T10:00:00-05:30", 1797262200},  // 15:30 UTC
      {"2026-12-14T10:00:00Z", 1797242400},       //
      {"2026-12-14T10:00:00z", 1797242400},       //
      {"2026-12-14T10:00:00.000Z", 1797242400},   // fractional seconds dropped
      {"2026-12-14T10:00:00.123456+00:00", 1797242400},
      {"2026-12-14T10:00:00", 1797242400},        // no zone reads as UTC
      {"2026-12-14 10:00:00Z", 1797242400},       // separators are not examined
      {"2026-03-29T03:30:00+02:00", 1774747800},  // just after the switch to summer time
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-14T10:00:00+01", std::nullopt},    // offset too short
      {"2026-12-14T10:00:00+0100", std::nullopt},  // no separator: too short as well
      {"2026-12-14T10:00:00 UTC", std::nullopt},   // "UTC" isn't an offset
      {"2026-12-14", std::nullopt},                // a date alone
      {"2026-12-14T10:00", std::nullopt},
      {"2026-12-14T1x:00:00Z", std::nullopt},
      {"2026-1\xc3\xa9-14T10:00:00Z", std::nullopt},  // a field cut inside a character
      {"2026-12-14T10:00:00\xc3\xa9", std::nullopt},
      {"1969-12-31T23:59:59Z", std::nullopt},  // before 1970
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(start_instant(c.text), c.instant) << c.text;
}

TEST(StartInstant, CivilDaysMatchTheCalendar) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
  // Day 20801 times 86400 s gives the UTC midnight that the instants in the test above are built
  // on.
  EXPECT_EQ(days_from_civil(2026, 12, 14) * 86400, 1797206400);
  EXPECT_EQ(days_from_civil(2026, 13, 1), days_from_civil(2027, 1, 1));  // months overflow
  EXPECT_EQ(days_from_civil(1600, 3, 1), -135080);                       // negative era
}

TEST(CalendarUrl, TimestampsAndIdsAreWrittenAsGoogleExpects) {
  // 1797239100 is 32700 s past the midnight of 2026-12-14, which is 09:05; adding 1209600 s, 14
  // days, moves only the date.
  EXPECT_EQ(utc_timestamp(1797239100), "2026-12-14T09:05:00Z");
  EXPECT_EQ(utc_timestamp(1797239100 + 1209600), "2026-12-28T09:05:00Z");
  EXPECT_EQ(utc_timestamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_timestamp(951782400), "2000-02-29T00:00:00Z");
  // Letters, digits and - . _ ~ stay; other bytes each become % and two uppercase hex digits, so
  // the two bytes \xc3\xa9 give %C3%A9. Left as it is, the # in a holiday calendar's id would
  // start a URL fragment and a / would split the segment.
  EXPECT_EQ(encode_path_segment("me@example.com"), "me%40example.com");
  EXPECT_EQ(encode_path_segment("en.german#holiday@group.v.calendar.google.com"),
            "en.german%23holiday%40group.v.calendar.google.com");
  EXPECT_EQ(encode_path_segment("a b~_-/\xc3\xa9+"), "a%20b~_-%2F%C3%A9%2B");
}

// A calendar is kept when selected is the boolean true or when it is the primary one; the text
// "true" doesn't count, and an entry that is no object is passed over. The limit of twelve applies
// to what is kept, not to what is listed: primary-hidden plus c0 to c10 make twelve, so c11 to c14
// fall away.
TEST(CalendarList, ReadsTheFirstTwelveShownCalendars) {
  Json items = Json::array();
  items.push_back({{"id", "hidden"}, {"selected", false}});
  items.push_back({{"id", "primary-hidden"}, {"selected", false}, {"primary", true}});
  items.push_back({{"id", "string-flag"}, {"selected", "true"}});
  items.push_back("not an object");
  for (int i = 0; i < 15; ++i)
    items.push_back({{"id", "c" + std::to_string(i)}, {"selected", true}});
  auto shown = shown_calendars({{"items", items}});
  ASSERT_EQ(shown.size(), 12u);
  EXPECT_EQ(shown.front()["id"], "primary-hidden");
  EXPECT_EQ(shown.back()["id"], "c10");
  EXPECT_TRUE(shown_calendars(Json()).empty());
  EXPECT_TRUE(shown_calendars({{"items", {{"a", 1}}}}).empty());

  EXPECT_EQ(calendar_info({{"id", 5}}), std::nullopt);
  // A summaryOverride wins even when it is empty; summary is read without it, and "Calendar"
  // stands in when that isn't text. A colour of the wrong type is dropped without losing the
  // calendar.
  auto named = calendar_info({{"id", "x"}, {"summaryOverride", ""}, {"summary", "S"}});
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "");
  EXPECT_EQ(calendar_info({{"id", "x"}, {"summary", "S"}})->name, "S");
  auto bare = calendar_info({{"id", "x"}, {"summary", 3}, {"backgroundColor", 7}});
  EXPECT_EQ(bare->name, "Calendar");
  EXPECT_EQ(bare->color, std::nullopt);
}

// One row of the merged list. The id leaves out the calendar prefix, which the test adds, and an
// empty optional means the field must be absent, which differs from an empty string.
struct Expected {
  const char* id;
  const char* title;
  const char* start;
  const char* end;
  bool all_day;
  std::optional<std::string> location;
  std::optional<std::string> link;
  const char* calendar;
  std::optional<int64_t> starts_at;
};

// Two calendars are read apart, joined and sorted as one list. Events without an instant lead, in
// the order of their start text, and the others follow by instant. That is why odd-offset, whose
// zone can't be read, stands among the all-day events although all_day is false, and why the March
// night train comes after Christmas.
TEST(CalendarEvents, RealAnswersGiveTheHandCheckedList) {
  CalendarInfo work{"me@example.com", "Work", "#9fe1e7"};
  CalendarInfo holidays{"en.german#holiday@group.v.calendar.google.com", "Holidays in Germany",
                        std::nullopt};
  auto events = read_events(fixture("work_events.json"), work);
  auto more = read_events(fixture("holiday_events.json"), holidays);
  events.insert(events.end(), more.begin(), more.end());
  sort_events(events);

  const std::string h = "en.german#holiday@group.v.calendar.google.com/";
  const Expected expected[] = {
      {"trip-over-dst",
       "Trip",
       "2026-03-28",
       "2026-03-30",
       true,
       {},
       {},
       "Holidays in Germany",
       {}},
      {"odd-offset",
       "(No title)",
       "2026-12-14T10:00:00+01",
       "2026-12-14",
       false,
       {},
       "https://calendar.example/event?eid=b2Rk",
       "Work",
       {}},
      {"xmas-eve",
       "Christmas Eve (off)",
       "2026-12-24",
       "2026-12-25",
       true,
       {},
       "https://calendar.example/event?eid=eG1hcw",
       "Work",
       {}},
      {"20261225_christmas",
       "Christmas Day",
       "2026-12-25",
       "2026-12-26",
       true,
       {},
       "https://calendar.example/event?eid=Y2hyaXN0bWFz",
       "Holidays in Germany",
       {}},
      {"night-train",
       "Night train",
       "2026-03-29T03:30:00+02:00",
       "2026-03-29T08:00:00+02:00",
       false,
       "",
       {},
       "Holidays in Germany",
       1774747800},
      {"untitled",
       "(No title)",
       "2026-12-14T10:00:00.000Z",
       "2026-12-14T10:00:00.000Z",
       false,
       {},
       {},
       "Work",
       1797242400},
      {"review42", "Design review", "2026-12-14T15:30:00Z", "2026-12-14T16:30:00Z", false, "Room 4",
       "https://meet.example/rev-iew-now", "Work", 1797262200},
      {"7m4k2c1q8d_20261215T080000Z",
       "Stand-up",
       "2026-12-15T09:00:00+01:00",
       "2026-12-15T09:15:00+01:00",
       false,
       {},
       "https://meet.example/abc-defg-hij",
       "Work",
       1797321600},
  };
  // Stops the test on a wrong count, since the loop could otherwise index past expected.
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    const auto& x = expected[i];
    SCOPED_TRACE(x.id);
    bool from_work = std::string(x.calendar) == "Work";
    // The calendar id goes in front of the event id, so equal event ids in two calendars stay
    // apart.
    EXPECT_EQ(e.id, (from_work ? std::string("me@example.com/") : h) + x.id);
    EXPECT_EQ(e.title, x.title);
    EXPECT_EQ(e.start, x.start);
    EXPECT_EQ(e.end, x.end);
    EXPECT_EQ(e.all_day, x.all_day);
    EXPECT_EQ(e.location, x.location);
    EXPECT_EQ(e.link, x.link);
    EXPECT_EQ(e.calendar, x.calendar);
    EXPECT_EQ(e.color, from_work ? std::optional<std::string>("#9fe1e7") : std::nullopt);
    EXPECT_EQ(e.starts_at, x.starts_at);
  }
}

// An unusable start or a cancelled status drops the event, and so does a declined reply, but only
// from the attendee whose self is the boolean true. A status or attendees field of the wrong type
// is ignored rather than costing the event.
TEST(CalendarEvents, SkipsWhatCannotBeShownAndKeepsTheRest) {
  CalendarInfo c{"c", "C", std::nullopt};
  Json start = {{"dateTime", "2026-12-14T10:00:00Z"}};
  struct Case {
    const char* what;
    Json item;
    bool kept;
  } cases[] = {
      {"not an object", Json::array(), false},
      {"no start", {{"id", "a"}}, false},
      {"start not an object", {{"start", "2026-12-14"}}, false},
      {"cancelled", {{"status", "cancelled"}, {"start", start}}, false},
      {"declined by me",
       {{"start", start}, {"attendees", {{{"self", true}, {"responseStatus", "declined"}}}}},
       false},
      {"declined by another",
       {{"start", start}, {"attendees", {{{"responseStatus", "declined"}}}}},
       true},
      {"self as text",
       {{"start", start}, {"attendees", {{{"self", "true"}, {"responseStatus", "declined"}}}}},
       true},
      {"attendees not an array", {{"start", start}, {"attendees", "x"}}, true},
      {"status of another type", {{"status", 1}, {"start", start}}, true},
      {"no id", {{"start", start}}, true},
  };
  for (const auto& k : cases) EXPECT_EQ(read_event(k.item, c).has_value(), k.kept) << k.what;
  EXPECT_EQ(read_event({{"start", start}}, c)->id, "c/");

  // Thousands of events: all read, in order.
  Json items = Json::array();
  for (int i = 0; i < 5000; ++i) items.push_back({{"id", std::to_string(i)}, {"start", start}});
  // The date is a number, not text, so this entry is dropped and the count stays at 5000.
  items.push_back({{"start", {{"date", 20261214}}}});
  auto many = read_events({{"items", items}}, c);
  ASSERT_EQ(many.size(), 5000u);
  // All starts are equal, so the sort has to be stable. If the id broke ties as text, c/999 would
  // come last instead of c/4999.
  sort_events(many);
  EXPECT_EQ(many.front().id, "c/0");  // equal keys keep their order
  EXPECT_EQ(many.back().id, "c/4999");
  EXPECT_TRUE(read_events({{"items", "none"}}, c).empty());
}

// 1797242400 appears twice, as 11:00+01:00 and as 10:00Z; the start text breaks the tie and puts
// 10:00Z first, though it is listed second. Without an instant the text alone decides, so
// "2026-12-1" comes before "2026-12-14", which it begins.
TEST(CalendarEvents, SortsAllDayFirstThenByInstantThenByText) {
  auto event = [](std::string start, std::optional<int64_t> at) {
    CalendarEvent e;
    // The copy into id must come before the move, which may leave start empty.
    e.id = start;
    e.start = std::move(start);
    e.starts_at = at;
    return e;
  };
  std::vector<CalendarEvent> list = {event("2026-12-14T11:00:00+01:00", 1797242400),
                                     event("2026-12-14T10:00:00Z", 1797242400),
                                     event("2026-12-15", std::nullopt),
                                     event("2026-12-14", std::nullopt),
                                     event("2026-12-14T09:00:00Z", 1797238800),
                                     event("2026-12-1", std::nullopt)};
  sort_events(list);
  std::vector<std::string> order;
  for (const auto& e : list) order.push_back(e.start);
  EXPECT_EQ(order, (std::vector<std::string>{"2026-12-1", "2026-12-14", "2026-12-15",
                                             "2026-12-14T09:00:00Z", "2026-12-14T10:00:00Z",
                                             "2026-12-14T11:00:00+01:00"}));
}

// The window is minutes turned into seconds with the fraction kept, 2.9 giving 174. There is none
// when the first argument is false or the minutes are not above zero.
TEST(Reminders, WindowAndText) {
  EXPECT_EQ(reminder_window(true, 5), 300);
  EXPECT_EQ(reminder_window(true, 2.9), 174);
  EXPECT_EQ(reminder_window(true, 0), std::nullopt);
  EXPECT_EQ(reminder_window(true, -1), std::nullopt);
  EXPECT_EQ(reminder_window(false, 5), std::nullopt);

  // Minutes round up: 241 s is just over four minutes and reads as 5, 240 reads as 4, and 60 or
  // less as "a minute". A location that is present but empty still adds the comma and space.
  struct Case {
    int64_t seconds;
    std::optional<std::string> location;
    const char* body;
  } cases[] = {
      {300, "Room 4", "Starts in 5 minutes, Room 4"},
      {241, std::nullopt, "Starts in 5 minutes"},
      {240, std::nullopt, "Starts in 4 minutes"},
      {120, std::nullopt, "Starts in 2 minutes"},
      {61, std::nullopt, "Starts in 2 minutes"},
      {60, std::nullopt, "Starts in a minute"},
      {1, "", "Starts in a minute, "},
  };
  for (const auto& c : cases) EXPECT_EQ(reminder_body(c.seconds, c.location), c.body) << c.seconds;
}

CalendarEvent event(std::string id, std::optional<int64_t> at) {
  CalendarEvent e;
  e.id = std::move(id);
  e.starts_at = at;
  return e;
}

// An event is due when now < start <= now + window. With 1000 and 300 the edge at 1300 counts,
// while 1301, 1000 itself and 999 don't. The result keeps the input order, so edge comes before
// the earlier soon.
TEST(Reminders, DueAreTheTimedEventsInsideTheWindowNotYetReminded) {
  std::vector<CalendarEvent> upcoming = {
      event("late", 1301),  event("edge", 1300), event("now", 1000), event("past", 999),
      event("all-day", {}), event("done", 1100), event("soon", 1200)};
  auto due = due_events(upcoming, {"done"}, 1000, 300);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].id, "edge");
  EXPECT_EQ(due[1].id, "soon");
}

// The wait is start minus window minus now, so 87400 gives 86100, and it is 0 for an event that is
// already due. Events that are reminded, started or without an instant are left out, and nullopt
// means there is nothing to wait for.
TEST(Reminders, TheNextPassWaitsForTheSoonestWindowStillToOpen) {
  // Now is 1000 and the window 300 s throughout: an event at 1300 is due, one at 1301 not yet.
  struct Case {
    const char* name;
    std::vector<CalendarEvent> upcoming;
    std::set<std::string> reminded;
    std::optional<int64_t> want;
  } cases[] = {
      {"nothing cached (signed out)", {}, {}, std::nullopt},
      {"opens in a second", {event("a", 1301)}, {}, 1},
      {"opens in a day", {event("a", 87400)}, {}, 86100},
      {"due at the window's edge", {event("a", 1300)}, {}, 0},
      {"due inside the window", {event("a", 1001)}, {}, 0},
      {"due but reminded", {event("a", 1200)}, {"a"}, std::nullopt},
      {"starting now", {event("a", 1000)}, {}, std::nullopt},
      {"started", {event("a", 999)}, {}, std::nullopt},
      {"all day", {event("a", std::nullopt)}, {}, std::nullopt},
      {"the soonest, not the first listed",
       {event("late", 5000), event("soon", 2000), event("later", 3000)},
       {},
       700},
      {"a reminded one skipped for the next",
       {event("done", 1200), event("next", 1400)},
       {"done"},
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto next = seconds_to_next_reminder(c.upcoming, c.reminded, 1000, 300);
    // An empty optional never equals 0, so the check below also demands that no event is due when
    // there is nothing to wait for.
    EXPECT_EQ(next, c.want);
    // Zero exactly when there is something to post, so once a pass has marked it the wait isn't.
    EXPECT_EQ(next == 0, !due_events(c.upcoming, c.reminded, 1000, 300).empty());
  }
}

}  // namespace
}  // namespace tovalo::accounts
