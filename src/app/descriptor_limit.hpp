#pragma once
// The soft limit of open descriptors is raised to the hard one at start: GLib aborts when it
// cannot make a pipe, so running out of descriptors must stay far away.

#include <string>

namespace tovalo {

// Returns the error text when the limit could not be read or set, else empty.
std::string raise_descriptor_limit();

}  // namespace tovalo
