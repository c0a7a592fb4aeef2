/*
 * Converts the dock record to and from its JSON text. Reading goes in two stages: the text is
 * parsed with a watch for repeated keys, then the object and array forms are both reduced to three
 * pointers that read_record checks in one place. Failures come back as a Result with a message,
 * and the exceptions thrown while parsing are turned into one too.
 */
#include "bar/dock/record.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace tovalo {
namespace {

using framework::fail;
using framework::Json;

// The DOM parser keeps the last of a repeated key; the record must refuse it, so the keys of
// the top-level object are checked on the way.
struct RepeatedKey {
  std::string key;
};

Json parse_refusing_repeated_keys(std::string_view text) {
  // One set of seen keys for each object still open. A key event comes only inside an object, so
  // back() always has a set to refer to.
  std::vector<std::set<std::string>> open_objects;
  Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        // Depth 1 means the keys of a top-level object. In {"edge":"top","edge":"left"} the second
        // insert finds the key already there and throws; repeats inside a nested value are let
        // through.
        if (depth == 1 && !open_objects.back().insert(parsed.get<std::string>()).second)
          throw RepeatedKey{parsed.get<std::string>()};
        break;
      default:
        break;
    }
    // Returning false would make the parser discard the value.
    return true;
  };
  return Json::parse(text, watch);
}

framework::Result<std::optional<std::string>> read_monitor(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return fail("monitor is neither a string nor null");
  return std::optional<std::string>(value.get<std::string>());
}

framework::Result<Edge> read_edge(const Json& value) {
  if (!value.is_string()) return fail("edge is not a string");
  auto edge = parse_edge(value.get_ref<const std::string&>());
  if (!edge) return fail(fmt::format("unknown edge {}", value.dump()));
  return *edge;
}

framework::Result<double> read_along(const Json& value) {
  if (!value.is_number()) return fail("along is not a number");
  const double along = value.get<double>();
  // Tested before the clamp, which would let a NaN through and turn an infinity into one end of
  // the edge.
  if (!std::isfinite(along)) return 0.5;
  return std::clamp(along, 0.0, 1.0);
}

// A null pointer stands for a key that isn't there. Only the monitor may be missing, and it then
// reads the same as an explicit null.
framework::Result<std::optional<Docked>> read_record(const Json* monitor, const Json* edge,
                                                     const Json* along) {
  if (edge == nullptr) return fail("edge is missing");
  if (along == nullptr) return fail("along is missing");
  Docked record;
  if (monitor != nullptr) {
    auto name = read_monitor(*monitor);
    if (!name) return fail(name.error());
    record.monitor = std::move(*name);
  }
  auto e = read_edge(*edge);
  if (!e) return fail(e.error());
  auto a = read_along(*along);
  if (!a) return fail(a.error());
  record.edge = *e;
  record.along = *a;
  return std::optional<Docked>(std::move(record));
}

}  // namespace

std::string dock_file_text(const std::optional<Docked>& record) {
  if (!record) return "null";
  Json out = Json::object();
  out["monitor"] = record->monitor ? Json(*record->monitor) : Json(nullptr);
  out["edge"] = edge_name(record->edge);
  out["along"] = record->along;
  // The monitor's name comes from the system and need not be UTF-8.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

framework::Result<std::optional<Docked>> parse_dock_file(std::string_view text) {
  Json value;
  try {
    value = parse_refusing_repeated_keys(text);
  } catch (const RepeatedKey& repeated) {
    return fail(fmt::format("key \"{}\" given twice", repeated.key));
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  // Success with an empty optional: the notch is a valid record file, unlike the failures around
  // it.
  if (value.is_null()) return std::optional<Docked>();
  if (value.is_array()) {
    if (value.size() != 3) return fail("the array form needs exactly three elements");
    return read_record(&value[0], &value[1], &value[2]);
  }
  if (!value.is_object()) return fail("neither null, an object nor an array");
  auto member = [&](const char* key) -> const Json* {
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  };
  return read_record(member("monitor"), member("edge"), member("along"));
}

}  // namespace tovalo
