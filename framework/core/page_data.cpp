/*
 * Embeds JSON in an HTML page as a script element with a fixed id, placed just before "</head>",
 * or in front of the whole text when that tag isn't found.
 */
#include "framework/page_data.hpp"

#include <fmt/format.h>

namespace framework {

std::string with_page_data(std::string_view html, const Json& data) {
  // With replace, invalid UTF-8 in a string becomes U+FFFD instead of making dump throw.
  const std::string text = data.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string json;
  json.reserve(text.size());
  // A string holding "</script>" would otherwise end the element early. In JSON "<" occurs only
  // inside strings, where the escape reads back as the same character.
  for (char c : text) {
    if (c == '<')
      json += "\\u003c";
    else
      json += c;
  }
  const std::string block =
      fmt::format("<script type=\"application/json\" id=\"{}\">{}</script>", kPageDataId, json);
  const size_t head_end = html.find("</head>");
  if (head_end == std::string_view::npos) return block + std::string(html);
  std::string out;
  out.reserve(html.size() + block.size());
  out.append(html.substr(0, head_end)).append(block).append(html.substr(head_end));
  return out;
}

}  // namespace framework
