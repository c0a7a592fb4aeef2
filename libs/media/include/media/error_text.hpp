#pragma once
// How both watcher threads word a failed system call, and where their diagnostic lines go.

#include <functional>
#include <string>
#include <string_view>

#include "platform/os_error.hpp"

namespace tovalo::media {

// The description without trailing white space, then " (0x…)" with the code in lowercase hex.
std::string media_error_text(const platform::OsError& error);

// Receives one whole diagnostic line, without its line end.
using DiagnosticSink = std::function<void(std::string_view line)>;
// Writes the line and its line end to stderr in a single write, so that lines of several
// threads never interleave.
void write_to_stderr(std::string_view line);

}  // namespace tovalo::media
