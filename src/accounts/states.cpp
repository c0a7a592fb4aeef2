/*
 * Copies the calendar's events out under the lock, so that building and dumping their JSON works
 * on the copy and never holds the mutex.
 */
#include "accounts/states.hpp"

namespace tovalo::accounts {

namespace {
Json text_or_null(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }
}  // namespace

std::vector<CalendarEvent> cached_events(Google& google) {
  std::lock_guard lock(google.mutex);
  return google.upcoming;
}

Json calendar_events_json(const std::vector<CalendarEvent>& events) {
  Json list = Json::array();
  for (const auto& e : events) {
    Json j = Json::object();
    j["id"] = e.id;
    j["title"] = e.title;
    j["start"] = e.start;
    j["end"] = e.end;
    j["allDay"] = e.all_day;
    j["location"] = text_or_null(e.location);
    j["link"] = text_or_null(e.link);
    j["calendar"] = e.calendar;
    j["color"] = text_or_null(e.color);
    list.push_back(std::move(j));
  }
  return list;
}

std::string serialize_calendar_events(const std::vector<CalendarEvent>& events) {
  // The replace handler puts U+FFFD where text isn't valid UTF-8; the default one would throw, and
  // one bad title would lose the whole list.
  return calendar_events_json(events).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tovalo::accounts
