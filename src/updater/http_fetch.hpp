#pragma once
// The updater's HTTP: GETs through the shared client (60 s for the whole transfer), following
// the release host's redirects to its download servers.

#include <string>
#include <string_view>

#include "framework/updater.hpp"

namespace tovalo {

framework::HttpFetch make_update_fetch();

// A transfer that failed, in words a user reads: the host alone (an address would be cut where
// it is shown) and, for the usual failures, what they mean rather than the transfer's own text.
std::string update_fetch_failure(std::string_view url, std::string_view transfer_error);

}  // namespace tovalo
