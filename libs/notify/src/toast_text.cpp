#include "notify/toast_text.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace tovalo::notify {

namespace {

std::string strip_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_tag = false;
  for (char c : text) {
    if (in_tag) {
      if (c == '>') in_tag = false;
    } else if (c == '<') {
      in_tag = true;
    } else {
      out.push_back(c);
    }
  }
  // An unclosed tag takes the rest of the text with it, which the loop already did.
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(text, at, hit - at);
    out.append(to);
  }
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string clean_toast_text(std::string_view raw) {
  std::string text = strip_tags(raw);
  // "&amp;" last, so that an escaped ampersand before an entity name decodes only once.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEntities = {{
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&apos;", "'"},
      {"&#39;", "'"},
      {"&amp;", "&"},
  }};
  for (const auto& [entity, plain] : kEntities) replace_all(text, entity, plain);

  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (char32_t c : base::decode_utf8(text)) {
    if (base::is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    base::append_utf8(out, c);
  }
  return out;
}

}  // namespace tovalo::notify
