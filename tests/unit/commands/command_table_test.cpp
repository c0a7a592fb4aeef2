/*
 * Holds the command table to a fixed size, a fixed set of commands that run as tasks, exact name
 * lookup and the order of some commands' arguments. Adding or removing a command means changing
 * both counts of 42, and moving one to or from Run::task means changing the set of task names.
 */
#include <gtest/gtest.h>

#include <set>

#include "commands/dispatcher.hpp"

namespace tovalo {
namespace {

TEST(CommandTable, TheProtocolsCommands) {
  auto table = command_table();
  EXPECT_EQ(table.size(), 42u);
  std::set<std::string_view> names, tasks;
  for (const auto& c : table) {
    names.insert(c.name);
    if (c.run == Run::task) tasks.insert(c.name);
  }
  // A set drops duplicates, so a size below the table's means that two entries share a name.
  EXPECT_EQ(names.size(), 42u) << "names are unique";
  EXPECT_EQ(tasks,
            (std::set<std::string_view>{"capture_screen", "notifying_apps", "calendar_refresh",
                                        "google_connect", "google_disconnect", "chatgpt_connect",
                                        "chatgpt_models", "chatgpt_ask", "check_for_updates"}));
}

TEST(CommandTable, NamesMatchExactly) {
  EXPECT_NE(find_command("nubo_ready"), nullptr);
  EXPECT_NE(find_command("calendar_refresh"), nullptr);
  for (const char* name : {"nubo_ready ", "Nubo_ready", "", "nubo", "plugin:event|listen"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_command(name), nullptr);
  }
  // The explicit length of 11 keeps the trailing NUL in the view. Passed as a plain C string, the
  // name would end before it and be found.
  EXPECT_EQ(find_command(std::string_view("nubo_ready\0", 11)), nullptr);
}

TEST(CommandTable, ArgumentsInTheirOrder) {
  auto keys = [](std::string_view name) {
    // A vector and not a set, so the comparison covers the order of the keys as well.
    std::vector<std::string_view> out;
    for (const auto& a : find_command(name)->args) out.push_back(a.key);
    return out;
  };
  EXPECT_EQ(keys("set_hit_rect"), (std::vector<std::string_view>{"rect", "interactive"}));
  EXPECT_EQ(keys("resolve_permission"), (std::vector<std::string_view>{"id", "decision"}));
  EXPECT_EQ(keys("chatgpt_ask"), (std::vector<std::string_view>{"id", "turns"}));
  EXPECT_EQ(keys("get_settings"), std::vector<std::string_view>{});
}

}  // namespace
}  // namespace tovalo
