/*
 * Parses a permission request's body into a HookInput in one streaming pass, and writes permission
 * suggestions back out as JSON. The JSON reader hands its events to HookSax, where a stack of
 * frames and the field tables decide what the next value must be and where it is stored. Each
 * record may come as an object or as an array in field order. Unknown members are skipped and
 * tool_input is captured as a tree; while either is under way, events bypass the frames. The first
 * fault stops the parse, and its text and position become the error.
 */
#include "broker/hook_input.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <iterator>
#include <set>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace tovalo::broker {

namespace {

// The body's own object or array is level 1, so the 128th container nested in one another is
// refused.
constexpr size_t kMaxDepth = 127;
// An echoed string in an error is cut, so a huge member does not come back whole.
constexpr size_t kEchoedCodePoints = 100;

// The values index kShapes in shape_of, so both must keep the same order.
enum class Record { hook, suggestion, rule };

// What the next value must be.
enum class Want {
  hook,
  suggestion,
  rule,
  string,
  opt_string,
  any,
  suggestion_list,
  rule_list,
  string_list,
  skip
};

// has_default matters only to the array form. In the object form a member may be absent unless it
// is the record's required one, so cwd can be left out of an object but must be given, if only as
// null, in an array.
struct FieldShape {
  const char* name;
  Want want;
  bool has_default;  // may be left out of the positional form
};

// The order of these tables is a rule, not a matter of style: it is the element order of the array
// form, and string_target and optional_target pick members by these indexes.
constexpr FieldShape kHookFields[] = {{"tool_name", Want::string, false},
                                      {"tool_input", Want::any, true},
                                      {"cwd", Want::opt_string, false},
                                      {"permission_suggestions", Want::suggestion_list, true}};
constexpr FieldShape kSuggestionFields[] = {
    {"type", Want::opt_string, false},     {"rules", Want::rule_list, true},
    {"behavior", Want::opt_string, false}, {"destination", Want::opt_string, false},
    {"mode", Want::opt_string, false},     {"directories", Want::string_list, true}};
constexpr FieldShape kRuleFields[] = {{"toolName", Want::string, false},
                                      {"ruleContent", Want::opt_string, false}};

struct RecordShape {
  const char* name;
  const FieldShape* fields;
  size_t count;
  const char* required;  // the member that must be present
};

const RecordShape& shape_of(Record r) {
  static const RecordShape kShapes[] = {
      {"HookInput", kHookFields, std::size(kHookFields), "tool_name"},
      {"PermissionSuggestion", kSuggestionFields, std::size(kSuggestionFields), nullptr},
      {"PermissionRule", kRuleFields, std::size(kRuleFields), "toolName"}};
  return kShapes[static_cast<int>(r)];
}

// The default case serves the three list kinds. any and skip accept whatever comes, so no type
// fault asks for their text.
const char* expected_text(Want want) {
  switch (want) {
    case Want::hook:
      return "struct HookInput";
    case Want::suggestion:
      return "struct PermissionSuggestion";
    case Want::rule:
      return "struct PermissionRule";
    case Want::string:
    case Want::opt_string:
      return "a string";
    default:
      return "a sequence";
  }
}

// Handler for the reader's events; a callback that returns false ends the parse. It keeps a view
// of the body and a reference to the caller's byte counter, so both must outlive it. The counter
// moves as the reader takes bytes, which is how fault knows the position.
class HookSax {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  HookSax(std::string_view body, const size_t& consumed) : body_(body), consumed_(consumed) {}

  bool null() { return scalar(Json(nullptr), "null"); }
  bool boolean(bool v) { return scalar(Json(v), fmt::format("boolean `{}`", v)); }
  bool number_integer(number_integer_t v) {
    return number(Json(v), fmt::format("integer `{}`", v));
  }
  bool number_unsigned(number_unsigned_t v) {
    return number(Json(v), fmt::format("integer `{}`", v));
  }
  bool number_float(number_float_t v, const string_t& text) {
    return number(Json(v), fmt::format("floating point `{}`", text));
  }
  // The reader's interface demands this callback, though JSON text has no binary values.
  bool binary(binary_t&) { return fault("binary values are not JSON"); }

  bool string(string_t& v) {
    if (in_passthrough()) return passthrough_value(Json(v));
    Want want = next_want();
    // Past the end of an array-form record next_want gives skip, so admit has to run before the
    // switch; otherwise surplus elements would be silently accepted.
    if (!admit()) return false;
    switch (want) {
      case Want::string:
      case Want::opt_string:
        *string_target() = std::move(v);
        return after_value();
      case Want::any:
        hook_.tool_input = std::move(v);
        return after_value();
      case Want::skip:
        return after_value();
      default:
        return fault(fmt::format("invalid type: string \"{}\", expected {}",
                                 base::cut_code_points(v, kEchoedCodePoints), expected_text(want)));
    }
  }

  bool start_object(size_t) { return open(false); }
  bool start_array(size_t) { return open(true); }

  bool key(string_t& k) {
    if (in_passthrough()) {
      if (capture_depth_ > 0) capture_->key(std::move(k));
      return true;
    }
    Frame& f = frames_.back();
    // Unknown names are entered too, so repeating one is also a fault. close looks in the same set
    // for the required member.
    if (!f.seen.insert(k).second) return fault(fmt::format("duplicate field `{}`", k));
    // Stays -1 when no field has this name, which next_want turns into skip.
    f.field = -1;
    const RecordShape& shape = shape_of(f.record);
    for (size_t i = 0; i < shape.count; ++i)
      if (k == shape.fields[i].name) f.field = static_cast<int>(i);
    return true;
  }

  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // A text already set by fault is kept, as it tells the earlier cause.
    if (error_.empty())
      error_ = base::json_reader_description(e.what()) +
               base::json_position(body_, position, base::ColumnRule::bytes_before);
    return false;
  }

  const std::string& error() const { return error_; }
  HookInput take() { return std::move(hook_); }

 private:
  enum class FrameKind { record_object, record_array, list };
  struct Frame {
    FrameKind kind;
    Record record = Record::hook;  // records
    Want element = Want::skip;     // lists
    size_t index = 0;              // positional records: the next element
    int field = -1;                // record objects: the member whose value comes next
    std::set<std::string> seen;
  };

  // At most one of the two counters is above zero: open starts a skip or a capture only when
  // neither is running, and containers inside it raise that same counter.
  bool in_passthrough() const { return skip_depth_ > 0 || capture_depth_ > 0; }

  // The kind of value expected at this point of the document.
  Want next_want() const {
    // With no frame open, the value is the whole body, which must be a HookInput.
    if (frames_.empty()) return Want::hook;
    const Frame& f = frames_.back();
    const RecordShape& shape = shape_of(f.record);
    switch (f.kind) {
      case FrameKind::list:
        return f.element;
      case FrameKind::record_object:
        return f.field < 0 ? Want::skip : shape.fields[f.field].want;
      case FrameKind::record_array:
        return f.index < shape.count ? shape.fields[f.index].want : Want::skip;
    }
    return Want::skip;
  }

  // Refuses an element past the end of a positional record.
  bool admit() {
    if (frames_.empty()) return true;
    const Frame& f = frames_.back();
    if (f.kind != FrameKind::record_array) return true;
    const RecordShape& shape = shape_of(f.record);
    if (f.index < shape.count) return true;
    return fault(fmt::format("invalid length {}, expected struct {} with {} elements", f.index + 1,
                             shape.name, shape.count));
  }

  // The record field that the value in hand belongs to.
  int current_field() const {
    const Frame& f = frames_.back();
    return f.kind == FrameKind::record_object ? f.field : static_cast<int>(f.index);
  }

  // The hook and rule records have one optional string each, so field matters only for
  // suggestions. Their indexes 1 and 5 are lists and never get here; what remains for the default
  // is 4, mode. Suggestions and rules are reached through back(), the element that open appended
  // last.
  std::optional<std::string>* optional_target(Record record, int field) {
    if (record == Record::hook) return &hook_.cwd;
    if (record == Record::rule)
      return &hook_.permission_suggestions.back().rules.back().rule_content;
    auto& s = hook_.permission_suggestions.back();
    switch (field) {
      case 0:
        return &s.type;
      case 2:
        return &s.behavior;
      case 3:
        return &s.destination;
      default:
        return &s.mode;
    }
  }

  // Where a string value goes; an optional member is set to a value first.
  std::string* string_target() {
    const Frame& f = frames_.back();
    // directories is the only list with string elements; a string in another list is refused
    // before this point.
    if (f.kind == FrameKind::list)
      return &hook_.permission_suggestions.back().directories.emplace_back();
    int field = current_field();
    if (f.record == Record::hook && field == 0) return &hook_.tool_name;
    if (f.record == Record::rule && field == 0)
      return &hook_.permission_suggestions.back().rules.back().tool_name;
    auto* target = optional_target(f.record, field);
    return &target->emplace();
  }

  // The reader has taken one byte past a number (unless the text ended), which a fault found
  // here must not count.
  bool number(Json value, const std::string& found) {
    // For the body 12 the last byte taken is the digit 2, so nothing is taken off. With a space
    // after it the reader has taken 3 bytes, the last one no part of a number, and fault reports
    // from 2.
    lookahead_ =
        consumed_ > 0 && consumed_ <= body_.size() &&
        std::string_view("0123456789.eE+-").find(body_[consumed_ - 1]) == std::string_view::npos;
    bool ok = scalar(std::move(value), found);
    // Cleared at once, because faults raised by other events must count every byte taken.
    lookahead_ = false;
    return ok;
  }

  bool scalar(Json value, const std::string& found) {
    if (in_passthrough()) return passthrough_value(std::move(value));
    Want want = next_want();
    if (!admit()) return false;
    if (want == Want::skip) return after_value();
    if (want == Want::any) {
      hook_.tool_input = std::move(value);
      return after_value();
    }
    // null stands for an absent optional string. A required string such as tool_name, or an
    // element of directories, has no such form and falls through to the fault.
    if (want == Want::opt_string && value.is_null()) {
      optional_target(frames_.back().record, current_field())->reset();
      return after_value();
    }
    return fault(fmt::format("invalid type: {}, expected {}", found, expected_text(want)));
  }

  bool open(bool array) {
    // Counted ahead of the skip and capture checks, so nesting inside ignored members and
    // tool_input is limited as well.
    if (++depth_ > kMaxDepth) return fault("recursion limit exceeded");
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    if (capture_depth_ > 0) return capture_open(array);
    Want want = next_want();
    if (!admit()) return false;
    Frame frame;
    switch (want) {
      case Want::skip:
        skip_depth_ = 1;
        return true;
      case Want::any:
        // capture_open counts this container as level 1, so the counter is back at zero exactly
        // when the matching close arrives.
        capture_depth_ = 0;
        hook_.tool_input = nullptr;
        capture_.emplace(hook_.tool_input);
        return capture_open(array);
      case Want::hook:
      case Want::suggestion:
      case Want::rule:
        frame.kind = array ? FrameKind::record_array : FrameKind::record_object;
        frame.record = want == Want::hook         ? Record::hook
                       : want == Want::suggestion ? Record::suggestion
                                                  : Record::rule;
        // The element is appended before any of its members arrive, since the target functions
        // write to back().
        if (want == Want::suggestion) hook_.permission_suggestions.emplace_back();
        if (want == Want::rule) hook_.permission_suggestions.back().rules.emplace_back();
        frames_.push_back(std::move(frame));
        return true;
      case Want::suggestion_list:
      case Want::rule_list:
      case Want::string_list:
        // An object where a list belongs leaves the switch and is reported as a map.
        if (!array) break;
        frame.kind = FrameKind::list;
        frame.element = want == Want::suggestion_list ? Want::suggestion
                        : want == Want::rule_list     ? Want::rule
                                                      : Want::string;
        frames_.push_back(std::move(frame));
        return true;
      default:
        break;
    }
    return fault(fmt::format("invalid type: {}, expected {}", array ? "sequence" : "map",
                             expected_text(want)));
  }

  bool close() {
    --depth_;
    if (skip_depth_ > 0) {
      // A skipped container is one value to its parent, so the slot moves on only when the
      // outermost level closes. The capture below follows the same rule.
      if (--skip_depth_ == 0) return after_value();
      return true;
    }
    if (capture_depth_ > 0) {
      capture_->close();
      if (--capture_depth_ == 0) return after_value();
      return true;
    }
    // A list frame carries the default record, hook, so the checks below must test the kind first;
    // otherwise a list would be held to HookInput's fields.
    Frame& f = frames_.back();
    const RecordShape& shape = shape_of(f.record);
    if (f.kind == FrameKind::record_object && shape.required && !f.seen.count(shape.required))
      return fault(fmt::format("missing field `{}`", shape.required));
    if (f.kind == FrameKind::record_array) {
      // The length reported is the index of the first missing field without a default. An array
      // holding only tool_name passes over tool_input, which has one, and fails at cwd with length
      // 2. With tool_name, tool_input and a null cwd it is complete.
      for (size_t i = f.index; i < shape.count; ++i) {
        if (!shape.fields[i].has_default)
          return fault(fmt::format("invalid length {}, expected struct {} with {} elements", i,
                                   shape.name, shape.count));
      }
    }
    // Popped first, so that after_value advances the enclosing record and not the finished one.
    frames_.pop_back();
    return after_value();
  }

  // A value at the current slot is complete: move on to the next one.
  bool after_value() {
    if (!frames_.empty()) {
      Frame& f = frames_.back();
      // Lists need no step here, since each of their elements is expected to be of the same kind.
      if (f.kind == FrameKind::record_array) ++f.index;
      if (f.kind == FrameKind::record_object) f.field = -1;
    }
    return true;
  }

  // tool_input is kept whole: a repeated name inside it replaces the earlier value in place.
  bool capture_open(bool array) {
    capture_->open(array);
    ++capture_depth_;
    return true;
  }

  bool passthrough_value(Json value) {
    if (skip_depth_ > 0) return true;
    capture_->value(std::move(value));
    return true;
  }

  bool fault(std::string text) {
    if (error_.empty())
      error_ = text + base::json_position(body_, consumed_ - (lookahead_ ? 1 : 0),
                                          base::ColumnRule::bytes_before);
    return false;
  }

  std::string_view body_;
  const size_t& consumed_;
  HookInput hook_;
  std::vector<Frame> frames_;
  size_t depth_ = 0;
  size_t skip_depth_ = 0;
  size_t capture_depth_ = 0;
  bool lookahead_ = false;
  std::optional<base::JsonTreeBuilder> capture_;
  std::string error_;
};

}  // namespace

framework::Result<HookInput> parse_hook_input(std::string_view body) {
  // The JSON reader would skip a byte-order mark silently; the hook never sends one.
  if (auto refused = base::refuse_byte_order_mark(body); !refused)
    return tl::unexpected(refused.error());
  size_t consumed = 0;
  HookSax sax(body, consumed);
  // The counter goes in by address, so copies of the iterator still advance the one number that
  // sax reads.
  base::ByteCountingIterator first(body.data(), body.data(), &consumed);
  base::ByteCountingIterator last(body.data(), body.data() + body.size(), nullptr);
  // The true makes anything but white space after the value an error; the false means comments are
  // refused.
  bool ok = Json::sax_parse(first, last, &sax, nlohmann::json::input_format_t::json, true, false);
  if (!ok) {
    if (!sax.error().empty()) return framework::fail(sax.error());
    return framework::fail("invalid JSON" +
                           base::json_position(body, consumed, base::ColumnRule::bytes_before));
  }
  return sax.take();
}

// Serves both the page's payload and the updatedPermissions of an "always allow" reply. type,
// rules and directories are always written, the other members only when set: a suggestion with
// just the behavior allow gives a null type, two empty arrays and the behavior.
Json suggestion_to_json(const PermissionSuggestion& suggestion) {
  Json out = Json::object();
  out["type"] = suggestion.type ? Json(*suggestion.type) : Json(nullptr);
  Json rules = Json::array();
  for (const auto& rule : suggestion.rules) {
    Json r = Json::object();
    r["toolName"] = rule.tool_name;
    if (rule.rule_content) r["ruleContent"] = *rule.rule_content;
    rules.push_back(std::move(r));
  }
  out["rules"] = std::move(rules);
  if (suggestion.behavior) out["behavior"] = *suggestion.behavior;
  if (suggestion.destination) out["destination"] = *suggestion.destination;
  if (suggestion.mode) out["mode"] = *suggestion.mode;
  out["directories"] = suggestion.directories;
  return out;
}

// Sets the member even when the list is empty; leaving it out is up to the caller, as to_json does
// when the optional is unset.
void write_permission_suggestions(Json& payload,
                                  const std::vector<PermissionSuggestion>& suggestions) {
  Json list = Json::array();
  for (const auto& s : suggestions) list.push_back(suggestion_to_json(s));
  payload["permission_suggestions"] = std::move(list);
}

}  // namespace tovalo::broker
