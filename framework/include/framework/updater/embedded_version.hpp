#pragma once
// The version a program file says it is. The release manifest isn't signed, so its version
// alone could offer an older signed program as a newer one; a program built with the framework
// therefore carries its version inside itself (FRAMEWORK_EMBED_VERSION, in a file linked into
// the executable), where the package's signature covers it, and the updater reads it from the
// package before installing.

#include <string>
#include <string_view>

#include "framework/result.hpp"

// The mark is a line "@(#)program-version <version>", between newlines; `used` keeps it in the
// file although nothing reads it at run time.
#define FRAMEWORK_EMBED_VERSION(version)          \
  extern const char framework_embedded_version[]; \
  [[gnu::used]] const char framework_embedded_version[] = "\n@(#)program-version " version "\n"

namespace framework::updater {

// The one version the bytes carry. Fails with "The update doesn't say which version it is."
// without a mark, and "The update says more than one version." with marks that differ.
Result<std::string> embedded_version(std::string_view program);

}  // namespace framework::updater
