#pragma once
// GTK for the tests that read back what the backend set (clipboard, screenshots), with Xlib's
// Status macro taken out again as the backend does.

#include <gtk/gtk.h>
#undef Status
