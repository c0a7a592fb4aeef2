/*
 * Converts the settings record to JSON and back, both directed by one table of sections and
 * fields. Writing walks the table into a Json object and dumps it. Reading goes through
 * SettingsReader, which starts from the defaults, keeps a stack of frames for the open objects and
 * arrays and stores each value straight into its field. sax_parse drives it for text, replay for a
 * value already parsed. A handler that returns false stops the reading, and result() then gives
 * the recorded error.
 */
#include "settings/json.hpp"

#include <fmt/format.h>

#include <array>
#include <bitset>
#include <functional>
#include <iterator>
#include <variant>
#include <vector>

#include "base/json.hpp"
namespace tovalo {

namespace {

// ---- the record's layout, shared by the writer and the reader ----

using FieldRef = std::variant<bool*, double*, std::string*, std::optional<std::string>*,
                              std::vector<std::string>*>;

// ref returns a pointer to the field inside the given record. The pointer's type, held in the
// variant, tells the writer and the reader which JSON values fit.
struct FieldDesc {
  std::string_view key;
  FieldRef (*ref)(Settings&);
};

// type_name appears only in error messages, such as "expected struct Media".
struct SectionDesc {
  std::string_view key;
  std::string_view type_name;
  std::vector<FieldDesc> fields;
};

// The lambda captures nothing, so it converts to the plain function pointer that FieldDesc holds.
#define TOVALO_FIELD(key, section, member)                         \
  FieldDesc {                                                      \
    key, [](Settings& s) -> FieldRef { return &s.section.member; } \
  }

// The order counts as well as the keys: a record or section given as an array is filled by
// position, so "updates": [false] sets autoCheck. Moving or inserting an entry changes what such
// arrays mean. A section may have at most 16 fields, the width of Frame::seen.
const std::array<SectionDesc, 6>& sections() {
  static const std::array<SectionDesc, 6> kSections = {{
      {"display",
       "struct Display",
       {
           TOVALO_FIELD("monitor", display, monitor),
           TOVALO_FIELD("topOffset", display, top_offset),
           TOVALO_FIELD("scale", display, scale),
           TOVALO_FIELD("openOnHover", display, open_on_hover),
           TOVALO_FIELD("compactIdle", display, compact_idle),
           TOVALO_FIELD("hideInFullscreen", display, hide_in_fullscreen),
           TOVALO_FIELD("gnomeHelper", display, gnome_helper),
           TOVALO_FIELD("reserveSpace", display, reserve_space),
           TOVALO_FIELD("allWorkspaces", display, all_workspaces),
           TOVALO_FIELD("shortcut", display, shortcut),
       }},
      {"notifications",
       "struct Notifications",
       {
           TOVALO_FIELD("enabled", notifications, enabled),
           TOVALO_FIELD("durationSecs", notifications, duration_secs),
           TOVALO_FIELD("blockedApps", notifications, blocked_apps),
           TOVALO_FIELD("mode", notifications, mode),
       }},
      {"media",
       "struct Media",
       {
           TOVALO_FIELD("enabled", media, enabled),
           TOVALO_FIELD("ignoredPlayers", media, ignored_players),
       }},
      {"calendar",
       "struct Calendar",
       {
           TOVALO_FIELD("enabled", calendar, enabled),
           TOVALO_FIELD("reminderMinutes", calendar, reminder_minutes),
           TOVALO_FIELD("clientId", calendar, client_id),
           TOVALO_FIELD("clientSecret", calendar, client_secret),
       }},
      {"chatgpt",
       "struct ChatGpt",
       {
           TOVALO_FIELD("model", chat_gpt, model),
           TOVALO_FIELD("shortcut", chat_gpt, shortcut),
       }},
      {"updates",
       "struct Updates",
       {
           TOVALO_FIELD("autoCheck", updates, auto_check),
       }},
  }};
  return kSections;
}

#undef TOVALO_FIELD

constexpr std::string_view kRecordType = "struct Settings";
// Counts open objects and arrays together: the 128th level is still accepted, the 129th is
// refused.
constexpr size_t kMaxDepth = 128;

// An empty optional is written as null rather than left out, so its key is present in the output.
Json field_to_json(const FieldRef& ref) {
  return std::visit(
      [](auto* p) -> Json {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, std::optional<std::string>>) {
          return *p ? Json(**p) : Json(nullptr);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          Json list = Json::array();
          for (const auto& item : *p) list.push_back(item);
          return list;
        } else {
          return Json(*p);
        }
      },
      ref);
}

// The case numbers are the positions of the types in FieldRef, so reordering that variant means
// reordering these as well.
std::string_view expected_of(const FieldRef& ref) {
  switch (ref.index()) {
    case 0:
      return "a boolean";
    case 1:
      return "f64";
    case 2:
      return "a string";
    case 3:
      return "a string or null";
    default:
      return "a sequence of strings";
  }
}

// An indent of -1 puts everything on one line; 0 or more breaks lines and indents by that many
// spaces a level.
std::string dump(const Json& value, int indent) {
  // Strings come from parsed JSON or the window system; a stray invalid byte must not stop a
  // save, so it is replaced rather than thrown over.
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// ---- the reader: a SAX consumer that reads the record as the events arrive ----

class SettingsReader {
 public:
  using binary_t = Json::binary_t;

  // where() gives the position suffix for messages (" at line 3 column 14"), or "".
  explicit SettingsReader(std::function<std::string()> where) : where_(std::move(where)) {}

  // An error wins over the fields stored before it, so a half-read record is not handed out.
  framework::Result<Settings> result() {
    if (error_) return framework::fail(*error_);
    return settings_;
  }

  // The value after the current key is skipped (an unknown key).
  bool will_skip() const {
    // Meaningful only right after key(). An array frame leaves pending at kSkip too, although its
    // next element does fill something.
    return !frames_.empty() && frames_.back().kind != Kind::skip &&
           frames_.back().kind != Kind::list && frames_.back().pending == kSkip;
  }

  // Only an optional string accepts null, which empties it. For another field, a section or the
  // whole record it is a type error, while a skipped value may be null.
  bool null() {
    return scalar("null", [](const FieldRef& ref) -> bool {
      if (auto* text = std::get_if<std::optional<std::string>*>(&ref)) {
        (*text)->reset();
        return true;
      }
      return false;
    });
  }

  bool boolean(bool value) {
    return scalar(fmt::format("boolean `{}`", value), [&](const FieldRef& ref) {
      auto* b = std::get_if<bool*>(&ref);
      if (b) **b = value;
      return b != nullptr;
    });
  }

  bool number_integer(int64_t value) {
    // Numeric fields are doubles, so 5 and 5.0 are stored alike. An integer beyond 2^53 may be
    // rounded; the error text is formatted from the exact value first.
    return number(fmt::format("integer `{}`", value), static_cast<double>(value));
  }
  bool number_unsigned(uint64_t value) {
    return number(fmt::format("integer `{}`", value), static_cast<double>(value));
  }
  bool number_float(double value, const std::string&) {
    return number(fmt::format("floating point `{}`", value), value);
  }

  bool string(std::string& value) {
    // List elements bypass scalar(), which refuses whatever reaches it inside a list.
    if (!frames_.empty() && frames_.back().kind == Kind::list) {
      list_->push_back(value);
      return true;
    }
    return scalar("string", [&](const FieldRef& ref) {
      if (auto* text = std::get_if<std::string*>(&ref)) {
        **text = value;
        return true;
      }
      if (auto* optional = std::get_if<std::optional<std::string>*>(&ref)) {
        **optional = value;
        return true;
      }
      return false;
    });
  }

  bool binary(binary_t&) { return fail("unexpected binary value"); }

  bool start_object(size_t) { return start(true); }
  bool start_array(size_t) { return start(false); }

  bool key(std::string& key) {
    // A key arrives only inside an open object, so there is a frame to look at. Keys inside a
    // skipped value are ignored.
    Frame& top = frames_.back();
    if (top.kind == Kind::skip) return true;
    if (top.kind == Kind::record_object) {
      const auto& all = sections();
      for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].key != key) continue;
        // Refuses a second use of a known key. An unknown key isn't tracked and may repeat.
        if (top.seen[i]) return fail(fmt::format("duplicate field `{}`", key));
        top.seen[i] = true;
        top.pending = static_cast<int>(i);
        return true;
      }
    } else {  // section_object
      const auto& fields = sections()[top.section].fields;
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        if (top.seen[i]) return fail(fmt::format("duplicate field `{}`", key));
        top.seen[i] = true;
        top.pending = static_cast<int>(i);
        return true;
      }
    }
    // Overwrites the index left by the key before; otherwise the unknown key's value would land in
    // that earlier member.
    top.pending = kSkip;
    return true;
  }

  bool end_object() { return end(); }
  bool end_array() { return end(); }

  // Called by the parser for malformed text. A message that already names a line keeps it, and
  // others get the reader's position. The parser doesn't call this after a handler returned false,
  // so an error recorded by fail() stays.
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string text = base::without_exception_tag(e.what());
    if (text.find(" at line ") == std::string::npos) text += where_();
    error_ = std::move(text);
    return false;
  }

 private:
  enum class Kind { record_object, record_array, section_object, section_array, list, skip };
  static constexpr int kSkip = -1;

  // One frame for each open container that is being filled, and a single one for a whole skipped
  // value. The member order matters, as frames are built from {kind, section}.
  struct Frame {
    Kind kind;
    int section = 0;
    int pending = kSkip;  // object frames: the member the next value fills
    size_t index = 0;     // array frames: position of the next element
    size_t depth = 0;     // skip frames: nesting inside the skipped value
    // One bit for each known key of the object. It must be at least as wide as the longest field
    // list, now the 10 of display.
    std::bitset<16> seen;
  };

  // What the next value fills.
  struct Slot {
    enum class Kind { record, section, field, skip, error } kind;
    int section = 0;
    int field = 0;
  };

  // Finds the target of the next value from the top frame. In an array frame it also advances the
  // index, so it must be called exactly once for each value.
  Slot slot() {
    if (frames_.empty()) return {Slot::Kind::record};
    Frame& top = frames_.back();
    switch (top.kind) {
      case Kind::record_object:
        if (top.pending == kSkip) return {Slot::Kind::skip};
        return {Slot::Kind::section, top.pending};
      case Kind::record_array:
        // A seventh element of the record array arrives with index 6 and fails with "invalid
        // length 7, expected struct Settings with at most 6 elements". Fewer elements are fine,
        // and the rest keep their defaults.
        if (top.index >= sections().size()) {
          fail(fmt::format("invalid length {}, expected {} with at most {} elements", top.index + 1,
                           kRecordType, sections().size()));
          return {Slot::Kind::error};
        }
        return {Slot::Kind::section, static_cast<int>(top.index++)};
      case Kind::section_object:
        if (top.pending == kSkip) return {Slot::Kind::skip};
        return {Slot::Kind::field, top.section, top.pending};
      case Kind::section_array: {
        const auto& section = sections()[top.section];
        if (top.index >= section.fields.size()) {
          fail(fmt::format("invalid length {}, expected {} with at most {} elements", top.index + 1,
                           section.type_name, section.fields.size()));
          return {Slot::Kind::error};
        }
        return {Slot::Kind::field, top.section, static_cast<int>(top.index++)};
      }
      // Callers deal with list and skip frames before they ask for a slot.
      default:
        return {Slot::Kind::skip};
    }
  }

  // For record, section and field slots only: the default branch looks up a field, which skip and
  // error slots don't have.
  std::string_view expected(const Slot& s) {
    switch (s.kind) {
      case Slot::Kind::record:
        return kRecordType;
      case Slot::Kind::section:
        return sections()[s.section].type_name;
      default:
        return expected_of(ref(s));
    }
  }

  FieldRef ref(const Slot& s) { return sections()[s.section].fields[s.field].ref(settings_); }

  bool invalid(std::string_view found, const Slot& s) {
    return fail(fmt::format("invalid type: {}, expected {}", found, expected(s)));
  }

  template <class Store>
  bool scalar(std::string_view found, Store store) {
    // The list check must come before slot(), which would report a list element as skipped: a
    // number in blockedApps would then vanish instead of failing.
    if (!frames_.empty() && frames_.back().kind == Kind::list)
      return fail(fmt::format("invalid type: {}, expected a string", found));
    if (!frames_.empty() && frames_.back().kind == Kind::skip) return true;
    Slot s = slot();
    switch (s.kind) {
      case Slot::Kind::error:
        return false;
      case Slot::Kind::skip:
        return true;
      case Slot::Kind::field:
        // store returns false, having written nothing, when the field's type doesn't fit the
        // value.
        if (store(ref(s))) return true;
        return invalid(found, s);
      // A plain value where the record or a section belongs: "media": true gives "invalid type:
      // boolean `true`, expected struct Media".
      default:
        return invalid(found, s);
    }
  }

  bool number(std::string found, double value) {
    return scalar(found, [&](const FieldRef& ref) {
      auto* d = std::get_if<double*>(&ref);
      if (d) **d = value;
      return d != nullptr;
    });
  }

  bool start(bool object) {
    // Counted before the skip check, so nesting inside an unknown member of a text is limited too.
    if (++depth_ > kMaxDepth) return fail(fmt::format("recursion limit exceeded{}", where_()));
    std::string_view found = object ? "map" : "sequence";
    if (!frames_.empty() && frames_.back().kind == Kind::skip) {
      // Containers inside a skipped value only raise this count; end() needs it to tell their ends
      // from the end of the value itself.
      ++frames_.back().depth;
      return true;
    }
    if (!frames_.empty() && frames_.back().kind == Kind::list)
      return fail(fmt::format("invalid type: {}, expected a string", found));
    Slot s = slot();
    switch (s.kind) {
      case Slot::Kind::error:
        return false;
      case Slot::Kind::skip:
        frames_.push_back({Kind::skip});
        return true;
      case Slot::Kind::record:
        frames_.push_back({object ? Kind::record_object : Kind::record_array});
        return true;
      case Slot::Kind::section:
        frames_.push_back({object ? Kind::section_object : Kind::section_array, s.section});
        return true;
      case Slot::Kind::field: {
        auto r = ref(s);
        auto* list = std::get_if<std::vector<std::string>*>(&r);
        // A field takes an array only if it is a string list, and no field takes an object.
        if (object || !list) return invalid(found, s);
        // Points into settings_, where string() appends until the list's frame is popped. One
        // pointer is enough because lists don't nest.
        list_ = *list;
        // Removes the default entries, so the given array replaces the list instead of extending
        // it.
        list_->clear();
        frames_.push_back({Kind::list});
        return true;
      }
    }
    return false;
  }

  bool end() {
    --depth_;
    Frame& top = frames_.back();
    // For an unknown key with [[1], 2], the outer bracket pushes the frame and the inner one
    // raises depth to 1. The inner end lowers it to 0, and only the outer end pops the frame.
    if (top.kind == Kind::skip && top.depth > 0) {
      --top.depth;
      return true;
    }
    frames_.pop_back();
    return true;
  }

  bool fail(std::string text) {
    // Keeps the first error only. The position is added now, while it still belongs to the value
    // at fault, unless the text already carries one.
    if (!error_) error_ = text.find(" at line ") == std::string::npos ? text + where_() : text;
    return false;
  }

  std::function<std::string()> where_;
  // Starting from the defaults means that members missing from the input keep their default
  // values.
  Settings settings_ = default_settings();
  std::vector<Frame> frames_;
  std::vector<std::string>* list_ = nullptr;
  size_t depth_ = 0;
  std::optional<std::string> error_;
};

// Feeds a parsed value to the reader as the parser would, without descending into values the
// reader skips (a page may send deep unknown members).
bool replay(const Json& value, SettingsReader& reader) {
  switch (value.type()) {
    case Json::value_t::null:
      return reader.null();
    case Json::value_t::boolean:
      return reader.boolean(value.get<bool>());
    case Json::value_t::number_integer:
      return reader.number_integer(value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return reader.number_unsigned(value.get<uint64_t>());
    case Json::value_t::number_float:
      return reader.number_float(value.get<double>(), "");
    case Json::value_t::string: {
      // The handlers take strings by non-const reference, so they get a copy and the const value
      // stays untouched.
      std::string text = value.get<std::string>();
      return reader.string(text);
    }
    case Json::value_t::object: {
      if (!reader.start_object(value.size())) return false;
      for (const auto& [k, v] : value.items()) {
        std::string key = k;
        if (!reader.key(key)) return false;
        // A null event stands in for the unknown member's value, whatever its type; with pending
        // at kSkip, scalar() drops it.
        if (reader.will_skip() ? !reader.null() : !replay(v, reader)) return false;
      }
      return reader.end_object();
    }
    case Json::value_t::array: {
      if (!reader.start_array(value.size())) return false;
      for (const auto& v : value)
        if (!replay(v, reader)) return false;
      return reader.end_array();
    }
    default:
      return false;
  }
}

}  // namespace

Json settings_to_json(const Settings& settings) {
  // The layout's references are only read here.
  auto& record = const_cast<Settings&>(settings);
  Json out = Json::object();
  for (const auto& section : sections()) {
    Json fields = Json::object();
    for (const auto& field : section.fields)
      fields[std::string(field.key)] = field_to_json(field.ref(record));
    out[std::string(section.key)] = std::move(fields);
  }
  return out;
}

// Appends the one-line form to out and leaves what is already there.
void serialize_settings(const Settings& settings, std::string& out) {
  out += dump(settings_to_json(settings), -1);
}

std::string pretty_settings(const Settings& settings) {
  return dump(settings_to_json(settings), 2);
}

framework::Result<Settings> parse_settings(std::string_view bytes) {
  // The JSON parser would skip a byte-order mark silently; the file must not have one.
  if (auto refused = base::refuse_byte_order_mark(bytes); !refused)
    return tl::unexpected(refused.error());
  // Must outlive the reader: the iterator is given its address, and the reader's position function
  // uses it when an error is built.
  size_t furthest = 0;
  SettingsReader reader([&] {
    return base::json_position(bytes, furthest, base::ColumnRule::bytes_before_at_least_1);
  });
  base::ByteCountingIterator first(bytes.data(), bytes.data(), &furthest);
  base::ByteCountingIterator last(bytes.data(), bytes.data() + bytes.size(), nullptr);
  // The last two arguments make the parser refuse text after the record and refuse comments. The
  // returned bool isn't needed, as a parse failure is recorded in the reader.
  Json::sax_parse(first, last, &reader, nlohmann::detail::input_format_t::json, true, false);
  return reader.result();
}

framework::Result<Settings> settings_from_value(const Json& value) {
  // There is no text to point into here, so messages carry no position.
  SettingsReader reader([] { return std::string(); });
  replay(value, reader);
  return reader.result();
}

}  // namespace tovalo
