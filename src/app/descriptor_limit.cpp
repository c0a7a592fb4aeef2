/*
 * Lifts the process's soft limit of open descriptors to its hard limit, which needs no privileges.
 */
#include "app/descriptor_limit.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace tovalo {

std::string raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::strerror(errno);
  if (limit.rlim_cur == limit.rlim_max) return {};
  // With soft 1024 and hard 4096, this asks for 4096 and leaves the hard limit unchanged.
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::strerror(errno);
  return {};
}

}  // namespace tovalo
