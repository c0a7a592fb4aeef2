#pragma once
// Google Calendar answers turned into the bar's events, and the reminder decision: pure
// functions over values, so every rule is testable without a network or a clock.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/states.hpp"

namespace tovalo::accounts {

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar; month and day may lie
// outside their ranges.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);

// Seconds since the epoch of an RFC 3339-like text: fixed fields, optional fractional
// seconds, "Z"/"z", a "±hh?mm" offset or nothing (read as UTC). None when it doesn't read or
// lies before 1970.
std::optional<int64_t> start_instant(std::string_view text);

// "2026-12-14T09:05:00Z".
std::string utc_timestamp(uint64_t seconds);

// Letters, digits and "-._~" as they are; every other byte %XX in uppercase hex.
std::string encode_path_segment(std::string_view text);

// The calendar list's entries that are objects and selected or primary, in order, at most 12.
std::vector<Json> shown_calendars(const Json& calendar_list);
inline constexpr size_t kMaxCalendars = 12;

struct CalendarInfo {
  std::string id;
  std::string name;  // summaryOverride, summary or "Calendar"
  std::optional<std::string> color;
};
// None when the entry's id is not a string.
std::optional<CalendarInfo> calendar_info(const Json& entry);

// One element of an events answer; none for a cancelled or declined event, or one without a
// usable start.
std::optional<CalendarEvent> read_event(const Json& item, const CalendarInfo& calendar);

// The elements of an events answer, read in order, at most `limit`; what doesn't read is left
// out.
std::vector<CalendarEvent> read_events(const Json& answer, const CalendarInfo& calendar,
                                       size_t limit = SIZE_MAX);

// Stable, by (starts_at or 0, start bytes): all-day events come first, by their date text.
void sort_events(std::vector<CalendarEvent>& events);

// The reminder window in whole seconds, or none when reminders are off.
std::optional<int64_t> reminder_window(bool enabled, double minutes);

// "Starts in a minute" / "Starts in N minutes" (N rounded up), then ", " and the location.
std::string reminder_body(int64_t seconds_to_start, const std::optional<std::string>& location);

// The events, in list order, starting after now and at most `window` seconds ahead, whose ids
// are not in `reminded`.
std::vector<CalendarEvent> due_events(const std::vector<CalendarEvent>& upcoming,
                                      const std::set<std::string>& reminded, int64_t now,
                                      int64_t window);

// Seconds from `now` until the reminder window of the soonest event not reminded yet opens
// (0 when one is due already), or none when no event in the list can come due.
std::optional<int64_t> seconds_to_next_reminder(const std::vector<CalendarEvent>& upcoming,
                                                const std::set<std::string>& reminded, int64_t now,
                                                int64_t window);

}  // namespace tovalo::accounts
