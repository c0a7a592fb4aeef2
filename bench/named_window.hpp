#pragma once
// The first window below `w`, depth first, whose title is `name`; 0 when there is none.

#include <X11/Xlib.h>

#include <cstring>

namespace tovalo::bench {

inline Window find_named(Display* d, Window w, const char* name) {
  char* found = nullptr;
  if (XFetchName(d, w, &found) && found) {
    const bool match = std::strcmp(found, name) == 0;
    XFree(found);
    if (match) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window hit = 0;
  for (unsigned i = 0; i < count && !hit; ++i) hit = find_named(d, children[i], name);
  if (children) XFree(children);
  return hit;
}

}  // namespace tovalo::bench
