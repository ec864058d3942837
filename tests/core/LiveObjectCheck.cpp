// Every core test must leave the count of live objects where it found it: a
// test that leaks a counted object, or destroys one twice, fails itself.
#include "core/lifetime/LiveObjectCount.h"
#include "tests/support/LeftoverCheck.h"

namespace bh {
namespace {

const bool kWatchLiveObjects = test::WatchForLeftovers("live objects", [] { return GetLiveObjectCount(); });

}  // namespace
}  // namespace bh
