#pragma once
// The questions in flight: question id to the sending end of a one-shot cancel. The table is a
// member of the ChatGpt state and guarded by its mutex; callers lock.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovalo::accounts::chatgpt {

// What a cancel reaches: a running question. cancel() may run on any thread, more than once.
class Cancellable {
 public:
  virtual ~Cancellable() = default;
  virtual void cancel() = 0;
};

// The sending end of a one-shot cancel. It fires once: on send(), or when it is dropped unsent,
// so replacing or discarding an entry stops its question too.
class CancelSender {
 public:
  CancelSender() = default;
  explicit CancelSender(std::shared_ptr<Cancellable> target) : target_(std::move(target)) {}
  CancelSender(CancelSender&& other) noexcept = default;
  CancelSender& operator=(CancelSender&& other) noexcept;
  CancelSender(const CancelSender&) = delete;
  CancelSender& operator=(const CancelSender&) = delete;
  ~CancelSender() { send(); }

  void send();
  bool reaches(const Cancellable* target) const { return target_.get() == target; }

 private:
  std::shared_ptr<Cancellable> target_;
};

class InFlight {
 public:
  // Registers `sender` under `id`; the sender it displaces is handed back (dropping it cancels
  // the earlier question).
  std::optional<CancelSender> put(std::string id, CancelSender sender);
  std::optional<CancelSender> take(std::string_view id);
  // Takes the entry only while it still belongs to `own`: a later question registered under
  // the same id keeps its entry.
  std::optional<CancelSender> take_own(std::string_view id, const Cancellable* own);

  bool contains(std::string_view id) const { return entries_.find(id) != entries_.end(); }
  size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, CancelSender, std::less<>> entries_;
};

}  // namespace tovalo::accounts::chatgpt
