/*
 * Turns parsed Calendar JSON into CalendarEvent values and decides from those values when a
 * reminder is due. A calendar list entry becomes a CalendarInfo, whose id, name and color are then
 * stamped on the events read from that calendar's answer. A member of an unexpected type counts as
 * absent, so it leads to a fallback or a left-out entry. No state is kept between calls: the clock
 * reading and the set of reminded ids come in as arguments.
 */
#include "accounts/google/events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace tovalo::accounts {

namespace {

// An optional sign and at least one digit, nothing else.
std::optional<int64_t> signed_field(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Callers pass slices of at most four characters, so the value stays within 9999 and can't
    // overflow.
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The pointer leads into `object` itself, so it is good only while that JSON lives unchanged; null
// stands for a missing member and a wrong type alike.
const std::string* text_member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

bool true_member(const Json& object, const char* name) {
  if (!object.is_object()) return false;
  auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

const Json* array_member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it != object.end() && it->is_array() ? &*it : nullptr;
}

std::optional<std::string> opt(const std::string* text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

bool declined_by_self(const Json& item) {
  const Json* attendees = array_member(item, "attendees");
  if (!attendees) return false;
  for (const auto& a : *attendees) {
    const std::string* response = text_member(a, "responseStatus");
    if (true_member(a, "self") && response && *response == "declined") return true;
  }
  return false;
}

// Tries hangoutLink, then the first video entry point, then the event's page. The contains check
// is needed because operator[] on a const Json requires the key to exist.
std::optional<std::string> event_link(const Json& item) {
  if (const std::string* hangout = text_member(item, "hangoutLink")) return *hangout;
  if (item.contains("conferenceData")) {
    if (const Json* points = array_member(item["conferenceData"], "entryPoints")) {
      for (const auto& p : *points) {
        const std::string* kind = text_member(p, "entryPointType");
        if (!kind || *kind != "video") continue;
        if (const std::string* uri = text_member(p, "uri")) return *uri;
        break;  // the video entry has no link: fall through to the event's page
      }
    }
  }
  return opt(text_member(item, "htmlLink"));
}

}  // namespace

// Counts years from March 1, so a leap day falls at the end of the year and month lengths follow
// one formula. A 400-year era has 146097 days, and 719468 moves the origin to 1970. For 1970-01-01
// the year becomes 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 is
// 0.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m < 3 ? 1 : 0;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m >= 3 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<int64_t> start_instant(std::string_view s) {
  if (s.size() < 19) return std::nullopt;
  int64_t f[6];
  const size_t at[6][2] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
  for (int i = 0; i < 6; ++i) {
    auto v = signed_field(s.substr(at[i][0], at[i][1]));
    if (!v) return std::nullopt;
    f[i] = *v;
  }
  std::string_view r = s.substr(19);
  while (!r.empty() && ((r[0] >= '0' && r[0] <= '9') || r[0] == '.')) r.remove_prefix(1);
  int64_t offset = 0;
  if (!r.empty() && r != "Z" && r != "z") {
    if (r.size() < 6) return std::nullopt;
    auto hh = signed_field(r.substr(1, 2));
    auto mm = signed_field(r.substr(4, 2));
    if (!hh || !mm) return std::nullopt;
    offset = *hh * 3600 + *mm * 60;
    // An offset ahead of UTC is subtracted: "2026-12-14T10:05:00+01:00" gives -3600 and reads as
    // 09:05:00 UTC.
    if (r[0] != '-') offset = -offset;
  }
  int64_t instant =
      days_from_civil(f[0], f[1], f[2]) * 86400 + f[3] * 3600 + f[4] * 60 + f[5] + offset;
  if (instant < 0) return std::nullopt;
  return instant;
}

std::string utc_timestamp(uint64_t seconds) {
  // civil_from_days, the inverse of days_from_civil.
  int64_t z = static_cast<int64_t>(seconds / 86400) + 719468;
  int64_t rest = static_cast<int64_t>(seconds % 86400);
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Takes the leap days out of doe before dividing by 365, so the last day of a leap year doesn't
  // spill into the next. For 0 seconds: doe 135080, yoe 369, doy 306, mp 10, which gives day 1,
  // month 1 and, with the carry for January and February, year 1970.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, rest / 3600,
                     rest / 60 % 60, rest % 60);
}

std::string encode_path_segment(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // isalnum depends on the locale, so bytes from 0x80 up are kept out; unsigned char keeps its
    // argument in range and the hex at two digits. An id such as "a@b" becomes "a%40b".
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::vector<Json> shown_calendars(const Json& calendar_list) {
  std::vector<Json> out;
  const Json* items = array_member(calendar_list, "items");
  if (!items) return out;
  for (const auto& entry : *items) {
    if (out.size() == kMaxCalendars) break;
    if (!entry.is_object()) continue;
    if (true_member(entry, "selected") || true_member(entry, "primary")) out.push_back(entry);
  }
  return out;
}

std::optional<CalendarInfo> calendar_info(const Json& entry) {
  const std::string* id = text_member(entry, "id");
  if (!id) return std::nullopt;
  CalendarInfo info{*id, "Calendar", opt(text_member(entry, "backgroundColor"))};
  if (const std::string* o = text_member(entry, "summaryOverride"))
    info.name = *o;
  else if (const std::string* s = text_member(entry, "summary"))
    info.name = *s;
  return info;
}

std::optional<CalendarEvent> read_event(const Json& item, const CalendarInfo& calendar) {
  if (const std::string* status = text_member(item, "status"); status && *status == "cancelled")
    return std::nullopt;
  if (declined_by_self(item)) return std::nullopt;
  CalendarEvent e;
  // Null JSON for a missing start or end: text_member finds nothing in it, so absence and a wrong
  // type take the same path.
  const Json none;
  const Json& start = item.is_object() && item.contains("start") ? item["start"] : none;
  if (const std::string* t = text_member(start, "dateTime")) {
    e.start = *t;
  } else if (const std::string* d = text_member(start, "date")) {
    e.start = *d;
    e.all_day = true;
  } else {
    return std::nullopt;
  }
  const Json& end = item.contains("end") ? item["end"] : none;
  if (const std::string* t = text_member(end, "dateTime"))
    e.end = *t;
  else if (const std::string* d = text_member(end, "date"))
    e.end = *d;
  else
    e.end = e.start;
  const std::string* summary = text_member(item, "summary");
  e.title = summary ? *summary : "(No title)";
  e.location = opt(text_member(item, "location"));
  e.link = event_link(item);
  const std::string* id = text_member(item, "id");
  // The calendar's id goes in front so that the same event seen in two calendars has two ids;
  // reminders are tracked by this id.
  e.id = calendar.id + "/" + (id ? *id : std::string());
  e.calendar = calendar.name;
  e.color = calendar.color;
  // All-day events get no instant, which sorts them first and keeps them out of reminders; a
  // dateTime that start_instant can't read has the same effect.
  if (!e.all_day) e.starts_at = start_instant(e.start);
  return e;
}

std::vector<CalendarEvent> read_events(const Json& answer, const CalendarInfo& calendar,
                                       size_t limit) {
  std::vector<CalendarEvent> out;
  if (const Json* items = array_member(answer, "items"))
    for (const auto& item : *items) {
      if (out.size() >= limit) break;
      if (auto e = read_event(item, calendar)) out.push_back(std::move(*e));
    }
  return out;
}

void sort_events(std::vector<CalendarEvent>& events) {
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
    int64_t x = a.starts_at.value_or(0), y = b.starts_at.value_or(0);
    if (x != y) return x < y;
    return a.start < b.start;  // std::string compares bytes as unsigned
  });
}

std::optional<int64_t> reminder_window(bool enabled, double minutes) {
  // Written as !(minutes > 0) so that NaN is refused along with zero and negative values.
  if (!enabled || !(minutes > 0)) return std::nullopt;
  double seconds = std::trunc(minutes * 60);
  // The store keeps minutes within 0..60; a larger value still gives a sane window.
  if (seconds >= 1e15) return int64_t{1000000000000000};
  return static_cast<int64_t>(seconds);
}

std::string reminder_body(int64_t seconds, const std::optional<std::string>& location) {
  // Rounds up: 61 seconds gives 2 minutes, 60 gives 1.
  int64_t minutes = (seconds + 59) / 60;
  std::string text =
      minutes >= 2 ? fmt::format("Starts in {} minutes", minutes) : "Starts in a minute";
  if (location) text += ", " + *location;
  return text;
}

std::vector<CalendarEvent> due_events(const std::vector<CalendarEvent>& upcoming,
                                      const std::set<std::string>& reminded, int64_t now,
                                      int64_t window) {
  std::vector<CalendarEvent> out;
  for (const auto& e : upcoming)
    if (e.starts_at && *e.starts_at > now && *e.starts_at - now <= window && !reminded.count(e.id))
      out.push_back(e);
  return out;
}

std::optional<int64_t> seconds_to_next_reminder(const std::vector<CalendarEvent>& upcoming,
                                                const std::set<std::string>& reminded, int64_t now,
                                                int64_t window) {
  std::optional<int64_t> soonest;
  for (const auto& e : upcoming) {
    if (!e.starts_at || *e.starts_at <= now || reminded.count(e.id)) continue;
    // Clamped to 0 once the window is open. With now 1000 and window 600, a start at 2000 gives
    // 400. A due event not yet in `reminded` gives 0, so a caller marks what is due before using
    // the result as a wait.
    int64_t opens = std::max<int64_t>(*e.starts_at - window - now, 0);
    if (!soonest || opens < *soonest) soonest = opens;
  }
  return soonest;
}

}  // namespace tovalo::accounts
