// The library's worker threads, for an application's own large work.
//
// vexa::parallel_for(n, work, body) runs body(begin, end) over the items [0, n) in ranges of whole
// items, on the threads that vexa::max_threads() allows and `work` pays for, the calling thread
// among them; it returns when every range is done. `work` estimates the whole range's cost in
// units of about a nanosecond of one thread's time: below about 200000 units (some 0.2 ms) the
// body runs once, on the calling thread, over [0, n), and above it the call takes about
// sqrt(work / 5000) threads, the count that makes it quickest when each thread costs some 5
// microseconds to wake and wait for (see detail/costs.h). The body must give the same result for an item whichever range holds it; it may not
// call Xlib (it may run on a worker). The first exception a range throws is thrown again on the
// calling thread once every range has finished. A call made from inside a body, or while the
// workers serve another call, runs on its own thread.
#ifndef VEXA_IMAGE_PARALLEL_H
#define VEXA_IMAGE_PARALLEL_H

#include "../detail/begin.h"

#include <cstddef>

#include "../detail/threads.h"
#include "cpu.h"

namespace vexa_library {
namespace vexa {

/// Runs body(begin, end) over the items [0, n) in ranges of whole items, on the threads that
/// max_threads() allows and `work` pays for, the calling thread among them; returns when every
/// range is done. Below about 200000 units of work the body runs once, on the calling thread,
/// over [0, n); above, it runs on about sqrt(work / 5000) threads, the count that makes the call
/// quickest when each thread costs some 5 microseconds. The body must give the same result for
/// an item whichever range holds it, and may not call Xlib (it may run on a worker). A call made
/// from inside a body, or while the workers serve another call, runs on its own thread.
/// @tparam Body a callable as void(std::size_t begin, std::size_t end)
/// @param n the number of items
/// @param work the estimated cost of all n items, in units of about a nanosecond of one thread's time
/// @param body the work of the items [begin, end)
/// @throws any exception a range throws: the first one is thrown again on the calling thread once
///         every range has finished
template <typename Body> void parallel_for(std::size_t n, std::size_t work, const Body& body) {
    detail::parallel_for(n, work, body);
}

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
