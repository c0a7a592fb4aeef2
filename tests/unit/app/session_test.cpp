// The display server chosen at start from the session's variables and the compositor's globals.

#include "app/session.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tovalo {
namespace {

using Globals = std::optional<std::vector<std::string>>;

// One row of the table. A name missing from env is an unset variable, which is not the same as a
// name mapped to an empty string.
struct Case {
  const char* what;
  std::map<std::string, std::string> env;
  // nullopt is a compositor that can't be reached; a list without the layer shell is one that
  // answered.
  Globals globals;
  std::optional<Session> session;  // none: refused
};

const Globals kLayerShell = std::vector<std::string>{"wl_compositor", "zwlr_layer_shell_v1"};
const Globals kNoLayerShell = std::vector<std::string>{"wl_compositor", "xdg_wm_base"};
const Globals kUnreachable = std::nullopt;

TEST(Session, ChosenFromTheVariablesAndTheCompositor) {
  // The rows that the variables decide for X11 still offer kLayerShell, so a choice made from the
  // globals first would come out as layer_shell and fail. The GNOME row and the refused
  // GDK_BACKEND=wayland row differ only in that variable: naming wayland alone rules out the
  // fallback to XWayland.
  const std::vector<Case> cases = {
      {"X11 session", {{"DISPLAY", ":0"}}, kLayerShell, Session::x11},
      {"empty WAYLAND_DISPLAY",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", ""}},
       kLayerShell,
       Session::x11},
      {"the user's GDK_BACKEND=x11 stands",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "x11"}},
       kLayerShell,
       Session::x11},
      {"wlroots or Plasma",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       kLayerShell,
       Session::layer_shell},
      {"layer shell without XWayland",
       {{"WAYLAND_DISPLAY", "wayland-0"}},
       kLayerShell,
       Session::layer_shell},
      {"GNOME",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       kNoLayerShell,
       Session::xwayland},
      {"compositor unreachable, X11 there",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-9"}},
       kUnreachable,
       Session::xwayland},
      {"GDK_BACKEND=wayland with layer shell",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "wayland,x11"}},
       kLayerShell,
       Session::layer_shell},
      {"GDK_BACKEND=wayland without layer shell",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "wayland"}},
       kNoLayerShell,
       std::nullopt},
      {"neither layer shell nor XWayland",
       {{"WAYLAND_DISPLAY", "wayland-0"}},
       kNoLayerShell,
       std::nullopt},
      {"compositor unreachable, no X11",
       {{"WAYLAND_DISPLAY", "wayland-9"}},
       kUnreachable,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set by the second callback, so the end of the loop can tell whether the compositor was
    // asked.
    bool probed = false;
    SessionProbe probe{[&](const char* name) -> std::optional<std::string> {
                         auto it = c.env.find(name);
                         // Unset and empty stay apart here: for the row with an empty
                         // WAYLAND_DISPLAY the probe hands over "", not nullopt.
                         if (it == c.env.end()) return std::nullopt;
                         return it->second;
                       },
                       [&] {
                         probed = true;
                         return c.globals;
                       }};
    const auto chosen = choose_session(probe);
    if (c.session) {
      // Asserted before the value is read below. A failure here ends the whole test, so the rows
      // after it don't run.
      ASSERT_TRUE(chosen) << chosen.error();
      EXPECT_EQ(*chosen, *c.session);
    } else {
      ASSERT_FALSE(chosen);
      EXPECT_FALSE(chosen.error().empty());
      // A refusal carries a reason, and that reason is a single line.
      EXPECT_EQ(chosen.error().find('\n'), std::string::npos);
    }
    // No connection to a compositor where the variables decide already.
    const bool wayland = c.env.count("WAYLAND_DISPLAY") && !c.env.at("WAYLAND_DISPLAY").empty();
    // Only the exact word counts: "wayland,x11" is not a choice of X11, so that row is left out of
    // the check below.
    const bool x11_chosen_by_user = c.env.count("GDK_BACKEND") && c.env.at("GDK_BACKEND") == "x11";
    if (!wayland || x11_chosen_by_user) {
      EXPECT_FALSE(probed);
    }
  }
}

}  // namespace
}  // namespace tovalo
