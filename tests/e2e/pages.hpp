#pragma once
// Building blocks of the test pages.

#include <string>

#include "harness.hpp"

namespace e2e {

// A document that runs one module script.
inline std::string html_page(const std::string& script_path, const std::string& body = "") {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\">"
         "<script type=\"module\" src=\"" +
         script_path + "\"></script></head><body>" + body + "</body></html>";
}

// The module every test script imports: report(key, value) hands a result to the test.
inline Page report_module() {
  return {"/report.js",
          "export const host = window.__TOVALO__;\n"
          "export const report = (key, value) => host.invoke('report', { key, value });\n"
          "export const run = (key, body) => body().then(\n"
          "  (value) => report(key, value),\n"
          "  (error) => report('error', String(error && error.stack || error)));\n"};
}

}  // namespace e2e
