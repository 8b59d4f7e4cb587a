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
//
// The library's exceptions report themselves where they are constructed, which inside a body
// may be a worker: there a dialog would open from a thread that the program does not know, one
// per failing range. So a body's reports are held back (detail::report_hold, on the calling
// thread for the call and on every worker for good), and the exception that reaches the caller
// is reported on the calling thread as the call hands it on, once; the exceptions of the other
// ranges of the call, which nobody receives, are not reported. The same holds with one thread,
// so what a program sees does not depend on the thread count.
#ifndef VEXA_IMAGE_PARALLEL_H
#define VEXA_IMAGE_PARALLEL_H

#include "../detail/begin.h"

#include <cstddef>

#include "../core/exception.h"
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
///
/// Exceptions of the library raised inside the body are reported (see exception_mode()) on the
/// calling thread, when the call throws them on: the one that reaches the caller is reported
/// once, and those of the other ranges are dropped unreported, as is an exception the body
/// raises and catches itself. A call made inside a body leaves the report to the outermost call.
/// Example: @ref batch_thumbnails.cpp (one file per item).
/// @tparam Body a callable as void(std::size_t begin, std::size_t end)
/// @param n the number of items
/// @param work the estimated cost of all n items, in units of about a nanosecond of one thread's time
/// @param body the work of the items [begin, end)
/// @throws any exception a range throws: the first one is thrown again on the calling thread once
///         every range has finished
template <typename Body> void parallel_for(std::size_t n, std::size_t work, const Body& body) {
    try {
        const detail::report_hold reported_when_handed_on;
        detail::parallel_for(n, work, body);
    } catch (...) {
        if (!detail::reports_held()) detail::report_caught();
        throw;
    }
}

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
