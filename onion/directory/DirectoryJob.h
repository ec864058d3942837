#pragma once
// The directory's job frame: a body that runs at the next turn of the main
// loop and then again every period until its cancel handle is called. A
// handle called during a run (also by the body itself) prevents the next
// run; called between runs it withdraws the pending one. Main thread only.
#include <cstdint>
#include <functional>

namespace bh {

using JobCancel = std::function<void()>;

// The body gets the job's own cancel handle, so that it can end the job
// before it delivers a result.
JobCancel StartDirectoryJob(uint64_t periodNanoseconds, std::function<void(const JobCancel& cancel)> body);

}  // namespace bh
