/*
 * Pins the permission manifests and the grants made from them. The manifests are checked for
 * order, size and unique operations, then the built context for exactly which keys it grants and
 * to which windows, and last resolve_grants on its own with bad and overlapping ids. Grant keys
 * have the form module:allow-operation, and several checks rely on that to get back to the module.
 */
#include "context/permissions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "context/context.hpp"

namespace tovalo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Returns a reference into the given vector, so the vector must outlive the result. A missing name
// throws, which fails the test at once instead of comparing against an empty manifest.
const framework::PermissionManifest& find(const std::vector<framework::PermissionManifest>& all,
                                          const std::string& name) {
  for (const auto& m : all)
    if (m.name == name) return m;
  throw std::runtime_error("no manifest " + name);
}

TEST(Permissions, FourteenManifestsWithTheirDefaultSets) {
  auto manifests = build_context({}).manifests;
  std::vector<std::string> names;
  for (const auto& m : manifests) names.push_back(m.name);
  // ElementsAre compares position by position, so a manifest that moves fails here as well as one
  // that is added or lost.
  EXPECT_THAT(names,
              ElementsAre("autostart", "clipboard-manager", "core", "core:app", "core:event",
                          "core:image", "core:menu", "core:path", "core:resources", "core:tray",
                          "core:webview", "core:window", "global-shortcut", "updater"));

  const struct {
    const char* name;
    size_t operations;  // 0: not fixed, only more than the default set
    size_t defaults;
  } cases[] = {
      {"autostart", 3, 3},       {"clipboard-manager", 7, 0}, {"core", 0, 9},
      {"core:app", 16, 8},       {"core:event", 4, 4},        {"core:image", 5, 5},
      {"core:menu", 22, 22},     {"core:path", 8, 8},         {"core:resources", 1, 1},
      {"core:tray", 12, 12},     {"core:webview", 0, 4},      {"core:window", 0, 28},
      {"global-shortcut", 5, 0}, {"updater", 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& m = find(manifests, c.name);
    // A 0 skips the exact count. The checks after the loop then require core to have no operations
    // of its own and core:window to have more than its 28 defaults.
    if (c.operations) {
      EXPECT_EQ(m.operations.size(), c.operations);
    }
    EXPECT_EQ(m.default_set.size(), c.defaults);
    // Every operation of a module is its own: no name twice.
    std::set<std::string> unique(m.operations.begin(), m.operations.end());
    EXPECT_EQ(unique.size(), m.operations.size());
  }
  EXPECT_THAT(find(manifests, "core").operations, IsEmpty());
  EXPECT_THAT(find(manifests, "core:webview").default_set,
              ElementsAre("allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                          "allow-toggle-devtools"));
  EXPECT_GT(find(manifests, "core:window").operations.size(), 28u) << "changes too";
}

TEST(Permissions, NinetyTwoGrantsForTheTwoWindows) {
  auto context = build_context({});
  // The sum of the per-module counts below: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28.
  EXPECT_EQ(context.grants.size(), 92u);
  std::map<std::string, size_t> per_module;
  for (const auto& [key, grant] : context.grants) {
    SCOPED_TRACE(key);
    // Cuts the key before ":allow-", so "core:app:allow-version" counts for "core:app". The map
    // starts a new module at zero.
    per_module[key.substr(0, key.find(":allow-"))]++;
    EXPECT_THAT(grant.window_patterns, ElementsAre("nubo", "settings"));
    EXPECT_TRUE(grant.local_only);
  }
  EXPECT_EQ(per_module, (std::map<std::string, size_t>{{"core:app", 8},
                                                       {"core:event", 4},
                                                       {"core:image", 5},
                                                       {"core:menu", 22},
                                                       {"core:path", 8},
                                                       {"core:resources", 1},
                                                       {"core:tray", 12},
                                                       {"core:webview", 4},
                                                       {"core:window", 28}}));
  // What the pages use: event subscriptions and the version line.
  for (const char* key : {"core:event:allow-listen", "core:event:allow-unlisten",
                          "core:app:allow-version", "core:window:allow-scale-factor"})
    EXPECT_TRUE(context.grants.count(key)) << key;
  // Two operations of granted modules that lie outside the granted defaults, then three from
  // modules with no grant at all.
  for (const char* key :
       {"core:window:allow-set-size", "core:app:allow-exit", "autostart:allow-enable",
        "updater:allow-install", "clipboard-manager:allow-read-text"})
    EXPECT_FALSE(context.grants.count(key)) << key;
}

TEST(Permissions, ResolveRefusesUnknownIds) {
  auto manifests = permission_manifests();
  // In turn: an unknown module, an unknown operation, a deny form, a set name without a module,
  // and an empty operation name.
  for (const char* id : {"nothing:default", "core:window:allow-fly", "core:window:deny-title",
                         "default", "core:window:allow-"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(resolve_grants(manifests, {{id}, {"nubo"}, true}));
  }
  // core:app:default already holds the 8 defaults, allow-name among them, so the extra id must not
  // make 9. The false passed last has to reach each grant's local_only.
  auto one =
      resolve_grants(manifests, {{"core:app:allow-name", "core:app:default"}, {"x*"}, false});
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->size(), 8u) << "a permission reached twice is one grant";
  EXPECT_FALSE(one->at("core:app:allow-name").local_only);
}

}  // namespace
}  // namespace tovalo
