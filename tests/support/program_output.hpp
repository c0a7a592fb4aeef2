#pragma once
// What a shell command prints on standard output, without its trailing newline, for tests that
// ask a real peer's command-line tool.

#include <cstdio>
#include <string>

namespace tovalo::testing {

inline std::string program_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace tovalo::testing
