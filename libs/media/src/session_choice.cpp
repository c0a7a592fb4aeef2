/*
 * Builds the list of distinct players from parallel lists of ids and names, and decides which
 * session to show. The choice is made from ids and a playing test alone, and comes back as an
 * index into the list, the current session or nothing.
 */
#include "media/session_choice.hpp"

#include <algorithm>

#include "media/app_names.hpp"

namespace tovalo::media {

std::vector<Player> collect_players(const std::vector<std::optional<std::string>>& source_ids,
                                    const std::vector<std::optional<std::string>>& names) {
  std::vector<Player> players;
  for (size_t i = 0; i < source_ids.size(); ++i) {
    const auto& id = source_ids[i];
    if (!id || id->empty()) continue;
    // The names list may be shorter than the ids; a missing or empty name falls back to one made
    // from the id.
    const bool named = i < names.size() && names[i] && !names[i]->empty();
    players.push_back({*id, named ? *names[i] : friendly_app_name(*id)});
  }
  // unique only drops neighbours, so equal players must be sorted together first.
  std::sort(players.begin(), players.end());
  players.erase(std::unique(players.begin(), players.end()), players.end());
  return players;
}

SessionChoice choose_session(const std::vector<std::optional<std::string>>& source_ids,
                             const std::set<std::string>& ignored,
                             const std::function<bool(size_t index)>& is_playing, bool has_current,
                             const std::optional<std::string>& current_id) {
  auto allowed = [&](const std::optional<std::string>& id) { return !id || !ignored.count(*id); };
  // With ids A, B, C and A ignored, a playing C gives listed index 2. If none plays, an allowed
  // current session wins, and without one the first allowed session, index 1, is taken. A session
  // without an id can't be ignored.
  std::optional<size_t> first;
  for (size_t i = 0; i < source_ids.size(); ++i) {
    if (!allowed(source_ids[i])) continue;
    if (!first) first = i;
    if (is_playing(i)) return {SessionChoice::Kind::listed, i};
  }
  if (has_current && allowed(current_id)) return {SessionChoice::Kind::current, 0};
  if (first) return {SessionChoice::Kind::listed, *first};
  return {};
}

}  // namespace tovalo::media
