#pragma once
// The program's one diagnostic form: "tovalo: <what>: <error>" as one line, written with a
// single write so that lines from different threads never interleave.

#include <exception>
#include <string>
#include <string_view>

namespace tovalo::base {

// "tovalo: <what>: <error>\n".
std::string diagnostic_line(std::string_view what, std::string_view error);
// "tovalo: <message>\n", for a message that already says what failed.
std::string diagnostic_line(std::string_view message);

// What a caught exception says: its what(), or "unknown error" for one that is not a
// std::exception.
std::string exception_text(std::exception_ptr error);

// Writes the line on standard error.
void report(std::string_view what, std::string_view error);
void report(std::string_view message);

// Writes a line that carries its own prefix ("tovalo-media: …") and a line end, in one write.
void write_line(int fd, std::string_view line);

// Writes the line on another descriptor (the broker's notice goes to standard output).
void report_to(int fd, std::string_view message);

}  // namespace tovalo::base
