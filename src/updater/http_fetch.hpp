#pragma once
// The updater's HTTP: GETs through the shared client (60 s for the whole transfer), following
// the release host's redirects to its download servers.

#include "framework/updater.hpp"

namespace tovalo {

framework::HttpFetch make_update_fetch();

}  // namespace tovalo
