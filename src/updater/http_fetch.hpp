#pragma once
// The updater's HTTP: a GET through libcurl with the 60 s transfer limit.

#include "framework/updater.hpp"

namespace tovalo {

framework::HttpFetch make_update_fetch();

}  // namespace tovalo
