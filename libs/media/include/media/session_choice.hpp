#pragma once
// Which session the bar shows, and the player list, decided over plain values.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media/now_playing.hpp"

namespace tovalo::media {

// One Player per session with a source app id, labelled by the player's own name where it gives
// one (`names`, by index; may be shorter) and else by friendly_app_name, sorted by id and then
// label, without repeats. Ignored players are listed too.
std::vector<Player> collect_players(const std::vector<std::optional<std::string>>& source_ids,
                                    const std::vector<std::optional<std::string>>& names = {});

struct SessionChoice {
  enum class Kind { none, listed, current };
  Kind kind = Kind::none;
  size_t index = 0;  // for listed: the index into the sessions
  bool operator==(const SessionChoice&) const = default;
};

// Of the sessions (their source ids, none when unreadable or empty) that aren't ignored: the
// first that is playing; else the system's current session when it isn't ignored; else the
// first one; else none. A session without an id is never ignored. `is_playing` is asked only
// of candidates, in order, until one says yes.
SessionChoice choose_session(const std::vector<std::optional<std::string>>& source_ids,
                             const std::set<std::string>& ignored,
                             const std::function<bool(size_t index)>& is_playing, bool has_current,
                             const std::optional<std::string>& current_id);

}  // namespace tovalo::media
