#include "crypto/BcryptAsync.h"

#include <memory>
#include <utility>

#include "core/app/ThreadPool.h"
#include "crypto/Bcrypt.h"
#include "crypto/RandomBytes.h"
#include "crypto/SecureWipe.h"

namespace bh {
namespace {

// A copy of a password that is wiped when it is no longer needed, whichever
// thread drops it and whether or not its job ran.
class PasswordCopy {
 public:
  explicit PasswordCopy(std::string_view password) : text_(password) {}
  ~PasswordCopy() { Wipe(); }
  PasswordCopy(const PasswordCopy&) = delete;
  PasswordCopy& operator=(const PasswordCopy&) = delete;

  const std::string& Text() const { return text_; }
  void Wipe() { WipeString(text_); }

 private:
  std::string text_;
};

// The job records. The pool's work callable must be copyable, so the records
// are shared with it; only one thread touches a record at a time.
struct HashJob {
  HashJob(std::string_view password, uint32_t cost, BcryptHashCompletion completion)
      : password(password), cost(cost), completion(std::move(completion)) {}
  PasswordCopy password;
  uint32_t cost;
  BcryptHashCompletion completion;
};

struct CheckJob {
  CheckJob(std::string_view password, std::string_view hashText, BcryptCheckCompletion completion)
      : password(password), hashText(hashText), completion(std::move(completion)) {}
  PasswordCopy password;
  std::string hashText;
  BcryptCheckCompletion completion;
};

// Withdraws a job that no worker has taken; a taken job runs to its end.
BcryptCancel CancelHandle(ThreadPool::JobCancel cancel) {
  return [cancel = std::move(cancel)] { cancel(ThreadPool::kCancelTest); };
}

}  // namespace

BcryptCancel BcryptHashAsync(ThreadPool& pool, std::string_view password, uint32_t cost,
                             BcryptHashCompletion completion) {
  auto job = std::make_shared<HashJob>(password, cost, std::move(completion));
  ThreadPool::Work work = [job]() -> ThreadPool::Result {
    std::string text;
    try {
      text = Bcrypt(job->password.Text(), job->cost);
    } catch (const RandomSourceException&) {
      text.clear();
    }
    job->password.Wipe();
    return [text = std::move(text), completion = std::move(job->completion)] {
      if (completion) completion(text);
    };
  };
  return CancelHandle(pool.Post(std::move(work)));
}

BcryptCancel BcryptCheckAsync(ThreadPool& pool, std::string_view password, std::string_view hashText,
                              BcryptCheckCompletion completion) {
  auto job = std::make_shared<CheckJob>(password, hashText, std::move(completion));
  ThreadPool::Work work = [job]() -> ThreadPool::Result {
    const bool matches = BcryptCheck(job->password.Text(), job->hashText);
    job->password.Wipe();
    return [matches, completion = std::move(job->completion)] {
      if (completion) completion(matches);
    };
  };
  return CancelHandle(pool.Post(std::move(work)));
}

BcryptCancel BcryptHashAsync(std::string_view password, uint32_t cost, BcryptHashCompletion completion) {
  return BcryptHashAsync(GetThreadPool(), password, cost, std::move(completion));
}

BcryptCancel BcryptCheckAsync(std::string_view password, std::string_view hashText,
                              BcryptCheckCompletion completion) {
  return BcryptCheckAsync(GetThreadPool(), password, hashText, std::move(completion));
}

}  // namespace bh
