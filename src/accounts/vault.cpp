#include "accounts/vault.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "accounts/vault_file.hpp"
#include "base/json.hpp"
#include "base/report.hpp"

namespace tovalo::accounts {

namespace {

// accounts.bin is a few kilobytes; anything near this is not ours.
constexpr size_t kMaxFile = 4u << 20;

void make_folders(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::exists(dir, ec)) return;
  make_folders(dir.parent_path());
  ::mkdir(dir.c_str(), 0700);  // errors show up at the write
}

// What a read of accounts.bin holds for this protector: the map, or why there is none.
struct Opened {
  std::optional<Json> map;
  std::string why;
  bool out_of_reach = false;  // its key is kept where it can't be reached now
};

Opened open_file(const FileRead& file, platform::DataProtection& protector) {
  Opened opened;
  opened.why = file.error;
  if (file.outcome != ReadOutcome::read) return opened;
  auto plain = protector.unprotect(file.bytes);
  if (plain) {
    opened.map = parse_vault_text(*plain);
    std::fill(plain->begin(), plain->end(), '\0');
    if (!opened.map) opened.why = "its content is not an account vault";
  } else if (plain.error() == platform::Unopened::key_unavailable) {
    opened.out_of_reach = true;
  } else {
    opened.why = "it was made with another key or is damaged";
  }
  return opened;
}

}  // namespace

std::optional<Json> parse_vault_text(const std::string& text) {
  // The parser would skip a byte-order mark; the file's text never starts with one.
  if (text.starts_with(base::kByteOrderMark)) return std::nullopt;
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

void swap_remove(Json& object, const std::string& name) {
  if (!object.is_object() || !object.contains(name)) return;
  // ordered_json's erase shifts the later members up; the file's rule is a swap.
  Json rebuilt = Json::object();
  std::vector<std::pair<std::string, Json>> members;
  for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(it.key(), *it);
  size_t removed = 0;
  while (members[removed].first != name) ++removed;
  if (removed != members.size() - 1) members[removed] = std::move(members.back());
  members.pop_back();
  for (auto& [key, value] : members) rebuilt[key] = std::move(value);
  object = std::move(rebuilt);
}

Vault::Vault(std::filesystem::path path, Json map,
             std::shared_ptr<platform::DataProtection> protector, Found found)
    : path_(std::move(path)),
      protector_(std::move(protector)),
      found_(found),
      map_(std::move(map)) {
  if (!map_.is_object()) map_ = Json::object();
}

Vault::Vault(std::filesystem::path path, std::shared_ptr<platform::DataProtection> protector)
    : Vault(std::move(path), Json::object(), std::move(protector), Found::opening) {}

std::shared_ptr<Vault> Vault::load(const std::filesystem::path& path,
                                   std::shared_ptr<platform::DataProtection> protector) {
  auto vault = std::make_shared<Vault>(path, std::move(protector));
  vault->open();
  return vault;
}

void Vault::open() {
  std::lock_guard save_lock(save_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (found_ != Found::opening) return;
  }
  Found found = Found::none;
  Json map = Json::object();
  auto file = read_whole_file(path_, kMaxFile);
  if (file.outcome != ReadOutcome::missing) {
    auto opened = open_file(file, *protector_);
    if (opened.map) {
      found = Found::opened;
      map = std::move(*opened.map);
    } else if (opened.out_of_reach) {
      // A locked or absent keyring may be back later: keep the file and its accounts as they
      // are, and hold this run's changes until its key can be had.
      base::report("can't open " + path_.string() +
                   " (the keyring holding its key is locked or not running); leaving it as it is "
                   "and saving accounts once the keyring is unlocked");
      found = Found::locked;
    } else if (auto aside = keep_aside(path_)) {
      // Never overwrite what can't be read: a key that comes back later would open it again.
      base::report("can't open " + path_.string() + " (" + opened.why + "); kept it as " +
                   aside->string() + " and started signed out");
      found = Found::set_aside;
    } else {
      base::report("can't open " + path_.string() + " (" + opened.why +
                   "); leaving it as it is and not saving accounts this run");
      found = Found::unreadable;
    }
  }
  std::string text;
  {
    std::lock_guard lock(mutex_);
    found_ = found;
    // A locked file's members stay unknown: the changes keep waiting, for `reopen`.
    if (found == Found::locked) return;
    for (const auto& name : touched_) {
      if (map_.contains(name))
        map[name] = map_[name];
      else
        swap_remove(map, name);
    }
    map_ = std::move(map);
    bool changed = !touched_.empty();
    touched_.clear();
    if (!changed || found == Found::unreadable) return;
    text = map_.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  write(std::move(text));
}

Vault::Found Vault::found() const {
  std::lock_guard lock(mutex_);
  return found_;
}

bool Vault::saving() const {
  std::lock_guard lock(mutex_);
  return found_ != Found::unreadable && found_ != Found::locked && found_ != Found::opening;
}

std::optional<std::set<std::string>> Vault::reopen() {
  std::lock_guard save_lock(save_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (found_ != Found::locked) return std::nullopt;
  }
  auto current = read_whole_file(path_, kMaxFile);
  std::optional<Json> earlier = Json::object();
  if (current.outcome != ReadOutcome::missing) {
    auto opened = open_file(current, *protector_);
    if (opened.out_of_reach) return std::nullopt;
    if (opened.map) {
      earlier = std::move(opened.map);
    } else if (auto aside = keep_aside(path_)) {
      base::report("can't open " + path_.string() + " (" + opened.why + "); kept it as " +
                   aside->string() + " before saving");
    } else {
      base::report("can't save " + path_.string());
      return std::nullopt;
    }
  }
  std::set<std::string> touched;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    for (const auto& name : touched_) {
      if (map_.contains(name))
        (*earlier)[name] = map_[name];
      else
        swap_remove(*earlier, name);
    }
    map_ = std::move(*earlier);
    touched.swap(touched_);
    found_ = Found::opened;
    text = map_.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  base::report("the keyring is unlocked: accounts are saved again");
  write(std::move(text));
  return touched;
}

std::optional<Creds> Vault::google() const {
  std::lock_guard lock(mutex_);
  auto it = map_.find("google");
  return it == map_.end() ? std::nullopt : read_creds(*it);
}

std::optional<Saved> Vault::chatgpt() const {
  std::lock_guard lock(mutex_);
  auto it = map_.find("chatgpt");
  return it == map_.end() ? std::nullopt : read_saved(*it);
}

Json Vault::snapshot() const {
  std::lock_guard lock(mutex_);
  return map_;
}

void Vault::store_google(const Creds& creds) {
  save("google", [&](Json& map) { map["google"] = to_json(creds); });
}

void Vault::store_chatgpt(const Saved& saved) {
  save("chatgpt", [&](Json& map) { map["chatgpt"] = to_json(saved); });
}

void Vault::remove_google() {
  save("google", [](Json& map) { swap_remove(map, "google"); });
}

template <class Change>
void Vault::save(const std::string& member, Change change) {
  {
    // Not behind the save lock, which `open` holds as long as the key store takes: the change
    // waits for it in memory.
    std::lock_guard lock(mutex_);
    if (found_ == Found::opening) {
      change(map_);
      touched_.insert(member);
      return;
    }
  }
  std::lock_guard save_lock(save_mutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    change(map_);
    if (found_ == Found::locked) touched_.insert(member);
    // Reported at start-up; a locked vault's changes wait for `reopen`.
    if (found_ == Found::unreadable || found_ == Found::locked) return;
    text = map_.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  write(std::move(text));
}

void Vault::write(std::string text) {
  auto blob = protector_->protect(text);
  // Best effort to not leave the plaintext in freed memory.
  std::fill(text.begin(), text.end(), '\0');
  if (!blob) {
    base::report("couldn't encrypt account credentials; not saving them");
    return;
  }
  make_folders(path_.parent_path());
  // Read again first: a file put in its place since start-up (a copy from elsewhere, a backup
  // put back) that can't be opened is kept, as one found at start-up is.
  auto current = read_whole_file(path_, kMaxFile);
  if (current.outcome != ReadOutcome::missing) {
    auto opened = open_file(current, *protector_);
    if (opened.out_of_reach) {
      base::report("can't save " + path_.string() +
                   " (the keyring holding the key of the file there is locked or not running)");
      return;
    }
    if (!opened.map) {
      auto aside = keep_aside(path_);
      if (!aside) {
        base::report("can't save " + path_.string());
        return;
      }
      base::report("can't open " + path_.string() + " (" + opened.why + "); kept it as " +
                   aside->string() + " before saving");
    }
  }
  if (!replace_file(path_, *blob)) base::report("can't save " + path_.string());
}

Saved startup_chatgpt(const Vault& vault, const std::string& random16, bool& made) {
  Saved saved = vault.chatgpt().value_or(Saved{});
  made = saved.host_id.empty();
  if (made) saved.host_id = host_id_from(random16);
  return saved;
}

}  // namespace tovalo::accounts
