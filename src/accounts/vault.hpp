#pragma once
// The account vault: accounts.bin in the data folder, one JSON object encrypted for the user.
// Its members keep their order; members of other names, and "google" or "chatgpt" values that
// don't read as records, survive every save untouched until a writer replaces them.
//
// The map in memory is the authority after start-up; each change rewrites the whole file, once
// what is there now has been read again: a file that can't be opened is moved aside first, and
// one whose key can't be reached now is left alone and that save is not made.
// Writers never fail to their caller: a failed save is one line on standard error.
//
// Lock order: a caller may hold its account state's lock while calling a writer (the Google
// sign-in does); inside, the save lock is taken before the map lock, and nothing else is
// taken under either.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "accounts/records.hpp"
#include "platform/data_protection.hpp"

namespace tovalo::accounts {

class Vault {
 public:
  // How the file was found at start-up.
  enum class Found {
    opening,     // not read yet: `open` is still to come, or under way (the key store may be
                 // slow); changes wait in memory and go over what the file holds once read
    none,        // no accounts.bin
    opened,      // read, decrypted and parsed
    set_aside,   // couldn't be opened; moved to another name, kept for the user
    unreadable,  // couldn't be opened nor moved: saving is off so it is never overwritten
    locked,      // its key is out of reach now (keyring locked or not running): changes wait
                 // in memory until `reopen` finds the key, then merge into the file
  };

  Vault(std::filesystem::path path, Json map, std::shared_ptr<platform::DataProtection> protector,
        Found found = Found::opened);

  // A vault still to be opened (`Found::opening`).
  Vault(std::filesystem::path path, std::shared_ptr<platform::DataProtection> protector);

  // Reads, decrypts and parses accounts.bin; never fails. A file that exists but can't be
  // opened is moved aside with one line on standard error, and the map starts empty; one whose
  // key can't be reached now is left in place and saving is off for the run.
  static std::shared_ptr<Vault> load(const std::filesystem::path& path,
                                     std::shared_ptr<platform::DataProtection> protector);

  // `load`'s work for a vault made `opening`; the changes made meanwhile go over the members
  // read (and are saved), or wait on for `reopen` when the file's key is out of reach. Blocks
  // as long as the key store takes to answer. Once only; later calls do nothing.
  void open();

  const std::filesystem::path& path() const { return path_; }
  Found found() const;
  // False while changes can't reach the file (locked, unreadable): sign-ins won't be kept.
  bool saving() const;

  // For a vault found locked: reads the file again and, once its key is at hand, keeps its
  // members that this run left alone, puts this run's changes over them and saves. Returns the
  // names of the members this run changed, or none while the key is still out of reach (or the
  // vault wasn't locked).
  std::optional<std::set<std::string>> reopen();

  // The records as stored; none when absent or not readable as the record.
  std::optional<Creds> google() const;
  std::optional<Saved> chatgpt() const;
  Json snapshot() const;

  // Set "google" / "chatgpt" (in place, or last when new) and save.
  void store_google(const Creds& creds);
  void store_chatgpt(const Saved& saved);
  // Removes "google" (the last member takes its place) and saves, present or not.
  void remove_google();

 private:
  template <class Change>
  void save(const std::string& member, Change change);
  void write(std::string text);

  std::filesystem::path path_;
  std::shared_ptr<platform::DataProtection> protector_;
  Found found_;                    // under mutex_
  std::set<std::string> touched_;  // members changed while locked, under mutex_
  std::mutex save_mutex_;          // overlapping saves run one after another, newest map last
  mutable std::mutex mutex_;
  Json map_;
};

// The vault's plaintext: one JSON object, whitespace around it only; none otherwise.
std::optional<Json> parse_vault_text(const std::string& text);

// Removes a member, moving the last member into its place.
void swap_remove(Json& object, const std::string& name);

// The ChatGPT record to start with: the stored one, or the default. A record without a host id
// gets a new one made with `random16` (16 random bytes); `made` says whether it did.
Saved startup_chatgpt(const Vault& vault, const std::string& random16, bool& made);

}  // namespace tovalo::accounts
