#pragma once
// Bcrypt hashing and checking on the thread pool, with the result delivered
// on the main loop, so that the main thread never spends the hashing time.
//
// Each call copies the password into its job (wiped when the job is done or
// dropped) and returns a cancel handle. Calling the handle withdraws the job
// unless a worker has already started it; a withdrawn job never calls its
// completion. The handle may be called from any thread, more than once, and
// after the completion ran.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bh {

class ThreadPool;

// Gets the hash text, or "" when no hash could be made (no random salt, a
// cost out of bounds): callers treat "" as failure.
using BcryptHashCompletion = std::function<void(std::string hashText)>;
using BcryptCheckCompletion = std::function<void(bool matches)>;
using BcryptCancel = std::function<void()>;

// Bcrypt(password, cost) on a worker; `completion` gets its text.
BcryptCancel BcryptHashAsync(std::string_view password, uint32_t cost, BcryptHashCompletion completion);
// BcryptCheck(password, hashText) on a worker; `completion` gets its answer.
BcryptCancel BcryptCheckAsync(std::string_view password, std::string_view hashText,
                              BcryptCheckCompletion completion);

// The same on a given pool, whose results go to that pool's delivery queue.
BcryptCancel BcryptHashAsync(ThreadPool& pool, std::string_view password, uint32_t cost,
                             BcryptHashCompletion completion);
BcryptCancel BcryptCheckAsync(ThreadPool& pool, std::string_view password, std::string_view hashText,
                              BcryptCheckCompletion completion);

}  // namespace bh
