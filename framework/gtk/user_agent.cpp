#include "user_agent.hpp"

#include <fmt/format.h>

namespace framework::gtk {

std::string user_agent(std::string_view configured, std::string_view product,
                       std::string_view version) {
  if (!configured.empty()) return std::string(configured);
  std::string agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
  // A product token must be one word without the separators of the header's grammar.
  bool token = !product.empty() && product.find_first_of(" /;()") == std::string_view::npos &&
               version.find_first_of(" /;()") == std::string_view::npos;
  if (token) agent += fmt::format(" {}/{}", product, version.empty() ? "0" : version);
  return agent;
}

}  // namespace framework::gtk
