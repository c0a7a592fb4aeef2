// The account vault: what survives a save, the removal rule, start-up records and failures.

#include "accounts/vault.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "eventually.hpp"
#include "fake_data_protection.hpp"
#include "net/random.hpp"
#include "temp_dir.hpp"

namespace tovalo::accounts {
namespace {

using platform::FakeDataProtection;

// Gives each test its own folder and an encrypted account file in it. The data folder doesn't
// exist until put or the vault makes it, so a first save has to create it. Members are initialised
// in the order they are declared, so dir_ must stay above file_.
class VaultTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "data" / "accounts.bin";
  // Shared with the vaults under test, so a test can flip key_unavailable or fail_protect while a
  // vault is in use.
  std::shared_ptr<FakeDataProtection> protector_ = std::make_shared<FakeDataProtection>();

  // Writes the bytes as they are, behind the back of any vault already loaded.
  void put(const std::string& bytes) {
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << bytes;
  }
  // The result of protect is used unchecked, so call this while the protector works.
  void put_plain(const std::string& text) { put(*protector_->protect(text)); }
  // Reads what is on disk, not the vault's map. It needs the key, so key_unavailable must be off
  // again before a call; a blob that doesn't open gives a marker that no expected JSON equals.
  std::string stored_plain() {
    std::ifstream in(file_, std::ios::binary);
    std::string blob((std::istreambuf_iterator<char>(in)), {});
    return protector_->unprotect(blob).value_or("<unreadable>");
  }
};

TEST_F(VaultTest, FirstStartWritesOnlyANewHostIdAndASecondStartWritesNothing) {
  auto vault = Vault::load(file_, protector_);
  EXPECT_EQ(vault->found(), Vault::Found::none);
  bool made = false;
  // Only builds the record and reports through made whether its host id is new; saving it is left
  // to the caller.
  Saved saved = startup_chatgpt(*vault, http::system_random_bytes(16), made);
  ASSERT_TRUE(made);
  vault->store_chatgpt(saved);
  std::string want =
      R"({"chatgpt":{"client_id":null,"host_id":")" + saved.host_id +
      R"(","email":null,"refresh_token":null,"access_token":null,"expires_at":0,"scopes":[]}})";
  EXPECT_EQ(stored_plain(), want);
  // A version 4 UUID: the 4 and the [89ab] are fixed version and variant bits, which must be set
  // over the random bytes.
  EXPECT_TRUE(std::regex_match(
      saved.host_id,
      std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(file_.string() + ".tmp"));

  auto again = Vault::load(file_, protector_);
  EXPECT_EQ(again->found(), Vault::Found::opened);
  // made is still true from the first start, so the check below also shows that the call sets it
  // to false.
  Saved second = startup_chatgpt(*again, http::system_random_bytes(16), made);
  EXPECT_FALSE(made);
  EXPECT_EQ(second.host_id, saved.host_id);
}

TEST_F(VaultTest, OtherMembersSurviveEveryWriterAndRemovalSwapsInTheLast) {
  put_plain(
      R"({"x":1,"google":{"refresh_token":"r"},"chatgpt":{"host_id":"h","expires_at":0,"scopes":[]},"y":[2]})");
  auto vault = Vault::load(file_, protector_);
  // The account is incomplete and reads as none, yet its raw member must outlive the save of the
  // other account below.
  EXPECT_FALSE(vault->google());  // no client_id
  ASSERT_TRUE(vault->chatgpt());

  Saved s = *vault->chatgpt();
  s.email = "e@x";
  vault->store_chatgpt(s);
  EXPECT_EQ(
      stored_plain(),
      R"({"x":1,"google":{"refresh_token":"r"},"chatgpt":{"client_id":null,"host_id":"h","email":"e@x","refresh_token":null,"access_token":null,"expires_at":0,"scopes":[]},"y":[2]})");

  // The last member moves into the gap: x, google, chatgpt, y becomes x, y, chatgpt.
  vault->remove_google();
  EXPECT_EQ(
      stored_plain(),
      R"({"x":1,"y":[2],"chatgpt":{"client_id":null,"host_id":"h","email":"e@x","refresh_token":null,"access_token":null,"expires_at":0,"scopes":[]}})");

  // A member that wasn't there is added at the end, which is why back() finds it.
  vault->store_google({"rt", "cid", std::nullopt});
  EXPECT_EQ(vault->snapshot().back(),
            (Json{{"refresh_token", "rt"}, {"client_id", "cid"}, {"email", nullptr}}));
  EXPECT_EQ(vault->google(), (Creds{"rt", "cid", std::nullopt}));

  // Removing twice still rewrites the file.
  vault->remove_google();
  // Nothing is left to remove, so only a save made regardless of change can bring the deleted file
  // back.
  std::filesystem::remove(file_);
  vault->remove_google();
  EXPECT_TRUE(std::filesystem::exists(file_));
}

TEST_F(VaultTest, StartupRecords) {
  // A Google account may lack an e-mail, but one of the wrong type voids the whole account. For
  // ChatGPT, missing scopes or a negative expires_at replaces the whole record, e-mail included,
  // while an empty host id costs only the id: the e-mail stays and a new id is made.
  const struct {
    const char* name;
    const char* plain;
    bool google;
    bool keeps_chatgpt_email;
    // True also when there was no ChatGPT record at all, as in the second row.
    bool new_id;
  } cases[] = {
      {"google complete, e-mail missing",
       R"({"google":{"refresh_token":"r","client_id":"c"},"chatgpt":{"host_id":"h","email":"m","expires_at":5,"scopes":["a"]}})",
       true, true, false},
      {"google email of another type",
       R"({"google":{"refresh_token":"r","client_id":"c","email":3}})", false, false, true},
      {"chatgpt with an empty host id keeps the rest",
       R"({"chatgpt":{"host_id":"","email":"m","expires_at":0,"scopes":[]}})", false, true, true},
      {"chatgpt without scopes is replaced",
       R"({"chatgpt":{"host_id":"h","email":"m","expires_at":0}})", false, false, true},
      {"expires_at not an unsigned integer",
       R"({"chatgpt":{"host_id":"h","email":"m","expires_at":-1,"scopes":[]}})", false, false,
       true},
      {"a repeated key keeps the later value",
       R"({"chatgpt":{"host_id":"h","expires_at":0,"scopes":[]},"chatgpt":{"host_id":"h","email":"m","expires_at":0,"scopes":[]}})",
       false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_plain(c.plain);
    auto vault = Vault::load(file_, protector_);
    EXPECT_EQ(vault->google().has_value(), c.google);
    bool made = false;
    Saved s = startup_chatgpt(*vault, std::string(16, '\x11'), made);
    EXPECT_EQ(made, c.new_id);
    EXPECT_EQ(s.email.has_value(), c.keeps_chatgpt_email);
  }
}

TEST_F(VaultTest, AFileThatCannotBeOpenedIsKeptAsideNotOverwritten) {
  FakeDataProtection other("another key");
  // The first two don't open under this key. The last three do, but their text is not exactly one
  // JSON object, so decrypting alone is not enough to accept a file.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"another key", *other.protect(R"({"chatgpt":{}})")},
      {"garbage", "\x01\x02garbage"},
      {"an array", *protector_->protect("[1]")},
      {"trailing text", *protector_->protect(R"({"a":1} x)")},
      {"byte-order mark", *protector_->protect("\xEF\xBB\xBF{}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the copy kept in the round before; otherwise this round's file would be kept under
    // another name and the checks below would read the old one.
    std::filesystem::remove_all(file_.parent_path());
    put(c.bytes);
    ::testing::internal::CaptureStderr();
    auto vault = Vault::load(file_, protector_);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(vault->found(), Vault::Found::set_aside);
    EXPECT_EQ(vault->snapshot(), Json::object());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // rfind from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(err.rfind("tovalo: can't open ", 0), 0u) << err;
    std::ifstream aside(file_.string() + ".unreadable", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(aside)), {}), c.bytes);
    EXPECT_FALSE(std::filesystem::exists(file_));
  }
  // A second unreadable file does not replace the first one kept.
  put("again");
  ::testing::internal::CaptureStderr();
  // The copy from the last round still holds the .unreadable name, so this file must move to the
  // next free one.
  Vault::load(file_, protector_);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::exists(file_.string() + ".unreadable-2"));
}

// What was put in the file's place while the program ran is read before a save: kept aside
// (owner-only) when it can't be opened, left alone when its key is out of reach now.
TEST_F(VaultTest, AFileChangedSinceStartIsReadAgainBeforeASave) {
  put_plain(R"({"a":1})");
  auto vault = Vault::load(file_, protector_);
  ASSERT_EQ(vault->found(), Vault::Found::opened);

  FakeDataProtection other("another key");
  const std::string foreign = *other.protect(R"({"google":{}})");
  put(foreign);
  // Readable by others on purpose, so that 0600 on the kept copy below proves the mode was
  // narrowed and not carried over.
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  ::testing::internal::CaptureStderr();
  vault->store_google({"r", "c", "e"});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tovalo: can't open " + file_.string() +
                     " (it was made with another key or is damaged); kept it as " + file_.string() +
                     ".unreadable before saving\n");
  const std::string aside = file_.string() + ".unreadable";
  std::ifstream in(aside, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), foreign);
  struct stat st {};
  ASSERT_EQ(::stat(aside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The saved members come from the vault's own map, with a from the start; nothing of the foreign
  // file is mixed in.
  EXPECT_EQ(stored_plain(),
            R"({"a":1,"google":{"refresh_token":"r","client_id":"c","email":"e"}})");

  // A file of ours is replaced as before, without a line.
  ::testing::internal::CaptureStderr();
  vault->remove_google();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(stored_plain(), R"({"a":1})");

  // The file has changed again, but now the key can't be reached, so the vault can't tell whether
  // the file would open. It must then give up the save and neither replace the file nor move it
  // aside.
  put_plain(R"({"b":2})");
  protector_->key_unavailable = true;
  ::testing::internal::CaptureStderr();
  vault->remove_google();
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.rfind("tovalo: can't save " + file_.string() + " (", 0), 0u) << err;
  // Needed before stored_plain, which opens the file with the same protector.
  protector_->key_unavailable = false;
  EXPECT_EQ(stored_plain(), R"({"b":2})");
  EXPECT_FALSE(std::filesystem::exists(file_.string() + ".unreadable-2"));
}

// A keyring that is locked at start-up may open the file later: nothing moves or replaces it
// meanwhile, and once it opens this run's changes go over what the file holds.
TEST_F(VaultTest, AFileWhoseKeyIsOutOfReachTakesTheRunsChangesOnceItOpens) {
  put_plain(R"({"google":{"refresh_token":"r","client_id":"c","email":null},"other":1})");
  // The raw bytes, because the file can't be decrypted while the key is away, and an equal blob
  // later shows that it wasn't rewritten.
  const std::string before = [&] {
    std::ifstream in(file_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }();
  protector_->key_unavailable = true;
  ::testing::internal::CaptureStderr();
  auto vault = Vault::load(file_, protector_);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Unlike set_aside, this state leaves the file in place and holds saves back until reopen
  // succeeds.
  EXPECT_EQ(vault->found(), Vault::Found::locked);
  EXPECT_FALSE(vault->saving());
  EXPECT_FALSE(vault->google());
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("saving accounts once the keyring is unlocked"), std::string::npos) << err;
  Saved signed_in;
  signed_in.host_id = "urn:uuid:11111111-1111-4111-8111-111111111111";
  signed_in.refresh_token = "new";
  // Kept in memory only; the checks below find the file unmoved and byte for byte the same.
  vault->store_chatgpt(signed_in);
  EXPECT_FALSE(std::filesystem::exists(file_.string() + ".unreadable"));
  EXPECT_FALSE(vault->reopen());  // still locked: nothing written
  std::ifstream again(file_, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);

  protector_->key_unavailable = false;
  ::testing::internal::CaptureStderr();
  auto touched = vault->reopen();
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(touched);
  // reopen returns the names of the members this run changed. Google isn't among them, so the
  // account in the file is taken over as it was.
  EXPECT_EQ(*touched, std::set<std::string>{"chatgpt"});
  EXPECT_TRUE(vault->saving());
  ASSERT_TRUE(vault->google());  // the earlier run's account, left alone by this one
  // google and other come from the file in their old order, and this run's chatgpt is added after
  // them.
  EXPECT_EQ(stored_plain(), R"({"google":{"refresh_token":"r","client_id":"c","email":null},)"
                            R"("other":1,"chatgpt":)" +
                                to_json(signed_in).dump() + "}");
  EXPECT_FALSE(vault->reopen());  // once is enough

  // A disconnect while locked removes the earlier account once the file opens.
  protector_->key_unavailable = true;
  ::testing::internal::CaptureStderr();
  auto next = Vault::load(file_, protector_);
  // The vault's map shows no Google account while locked, so the removal has to be remembered as a
  // change of its own. If it were treated as nothing to do, the account would be back after
  // reopen.
  next->remove_google();
  protector_->key_unavailable = false;
  ASSERT_TRUE(next->reopen());
  (void)::testing::internal::GetCapturedStderr();
  // Loaded afresh, so this checks the file and not what next holds in memory. The ChatGPT record
  // from the earlier run must still be there.
  EXPECT_FALSE(Vault::load(file_, protector_)->google());
  EXPECT_TRUE(Vault::load(file_, protector_)->chatgpt());
}

TEST_F(VaultTest, AFifoInTheFilesPlaceNeitherHangsTheStartNorTakesASave) {
  std::filesystem::create_directories(file_.parent_path());
  // A plain open for reading would block here until something opened the other end, and the start
  // would hang with it.
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  auto vault = Vault::load(file_, protector_);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("tovalo: can't open " + file_.string() + " (not a regular file)", 0), 0u)
      << err;
  EXPECT_EQ(vault->found(), Vault::Found::set_aside);
  struct stat st {};
  // lstat looks at the entry itself without opening it: the FIFO was moved aside, not read and
  // copied.
  ASSERT_EQ(::lstat((file_.string() + ".unreadable").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // Nor one at the temporary's name: the save fails with its line instead of blocking.
  ASSERT_EQ(::mkfifo((file_.string() + ".tmp").c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  // There is no account to remove, but a removal saves anyway, which is enough to reach the
  // temporary file.
  vault->remove_google();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tovalo: can't save " + file_.string() + "\n");
}

TEST_F(VaultTest, SaveFailuresAreOneLineAndKeepTheMap) {
  put_plain(R"({"a":1})");
  auto vault = Vault::load(file_, protector_);
  protector_->fail_protect = true;
  ::testing::internal::CaptureStderr();
  vault->store_google({"r", "c", "e"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tovalo: couldn't encrypt account credentials; not saving them\n");
  EXPECT_EQ(stored_plain(), R"({"a":1})");
  // The failed save doesn't undo the change: the account stays usable for this run while the file
  // keeps its old content.
  EXPECT_TRUE(vault->google());

  protector_->fail_protect = false;
  // A folder at the temporary's name makes the write fail before the real file is touched.
  std::filesystem::create_directory(file_.string() + ".tmp");  // the write can't happen
  ::testing::internal::CaptureStderr();
  vault->remove_google();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tovalo: can't save " + file_.string() + "\n");
  EXPECT_EQ(stored_plain(), R"({"a":1})");
}

// Eight threads make 20 saves each, 160 in all, with odd threads writing ChatGPT and even ones
// Google. Every host id is different, such as h3-7, so a file left by an older save would not
// match the final map.
TEST_F(VaultTest, OverlappingSavesEndWithTheNewestMap) {
  auto vault = Vault::load(file_, protector_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        Saved s;
        s.host_id = "h" + std::to_string(t) + "-" + std::to_string(i);
        if (t % 2)
          vault->store_chatgpt(s);
        else
          vault->store_google({"r", s.host_id, {}});
      }
    });
  }
  for (auto& t : threads) t.join();
  // Both sides are read after all the threads have ended. Changing the map under a lock would not
  // be enough: an older copy written last would fail here.
  EXPECT_EQ(stored_plain(), vault->snapshot().dump());
  EXPECT_FALSE(std::filesystem::exists(file_.string() + ".tmp"));
}

// Opened off the start's path: a change made before the file is read goes over its members
// once it is (and is saved then), and a second open changes nothing.
TEST_F(VaultTest, ChangesMadeBeforeTheFileIsOpenedGoOverWhatItHolds) {
  put_plain(R"({"google":{"refresh_token":"r","client_id":"c","email":null},"other":1})");
  // The constructor doesn't read the file; until open is called the vault only collects changes.
  Vault vault(file_, protector_);
  EXPECT_EQ(vault.found(), Vault::Found::opening);
  EXPECT_FALSE(vault.saving());
  Saved signed_in;
  signed_in.host_id = "urn:uuid:11111111-1111-4111-8111-111111111111";
  vault.store_chatgpt(signed_in);
  vault.remove_google();
  // Neither change has reached the disk, since writing now would lose other, which the vault
  // hasn't seen yet.
  EXPECT_EQ(stored_plain(),
            R"({"google":{"refresh_token":"r","client_id":"c","email":null},"other":1})");

  vault.open();
  EXPECT_EQ(vault.found(), Vault::Found::opened);
  // The stored account must not come back: the early removal applies to what the file holds too.
  // In the order expected below, chatgpt is first added after google and other, then moves into
  // the place google leaves.
  EXPECT_FALSE(vault.google());
  // The removal's rule: the last member takes the place of the one removed.
  EXPECT_EQ(stored_plain(), R"({"chatgpt":)" + to_json(signed_in).dump() + R"(,"other":1})");
  vault.store_google({"r2", "c", std::nullopt});
  // Opening again must not apply the earlier removal a second time, or the account just stored
  // would be gone.
  vault.open();
  EXPECT_TRUE(vault.google());
}

// The key store may take long to open the file: a save meanwhile returns at once, its change
// kept for the file.
TEST_F(VaultTest, ASaveWhileTheFileIsOpeningDoesNotWaitForTheKeyStore) {
  put_plain(R"({"other":1})");
  // Passes calls on to the fake, but holds unprotect until the test lets it go, like a key store
  // that is slow to answer.
  struct Held final : platform::DataProtection {
    explicit Held(std::shared_ptr<FakeDataProtection> inner) : inner(std::move(inner)) {}
    std::optional<std::string> protect(std::string_view plain) override {
      return inner->protect(plain);
    }
    tl::expected<std::string, platform::Unopened> unprotect(std::string_view blob) override {
      // Set before the wait, so the test knows that the open has reached the key store.
      entered = true;
      answer.wait();
      return inner->unprotect(blob);
    }
    std::shared_ptr<FakeDataProtection> inner;
    std::promise<void> go;
    // Built from go, which therefore has to be declared above it.
    std::shared_future<void> answer = go.get_future().share();
    std::atomic<bool> entered{false};
  };
  auto held = std::make_shared<Held>(protector_);
  Vault vault(file_, held);
  std::thread opening([&] { vault.open(); });
  // Without this wait the save could run before the open had begun, and the test would prove
  // nothing.
  ASSERT_TRUE(testing::eventually([&] { return held->entered.load(); }));
  Saved signed_in;
  signed_in.host_id = "urn:uuid:11111111-1111-4111-8111-111111111111";
  auto saving = std::async(std::launch::async, [&] { vault.store_chatgpt(signed_in); });
  // Taken before the release below, because after it even a save that had waited would finish. It
  // is only noted here and checked at the end, so that a failure still releases and joins the
  // opening thread.
  bool returned = saving.wait_for(testing::kStateWait) == std::future_status::ready;
  held->go.set_value();
  opening.join();
  saving.wait();
  EXPECT_TRUE(returned) << "the save waited for the key store";
  // The change made during the open ends up in the file beside the member it already held.
  EXPECT_EQ(stored_plain(), R"({"other":1,"chatgpt":)" + to_json(signed_in).dump() + "}");
}

}  // namespace
}  // namespace tovalo::accounts
