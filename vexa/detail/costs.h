// What the library's large work costs, for the thread pool (detail/threads.h): how much work pays
// for one more thread, how long a caller watches the others finish, and the estimate of each
// operation that splits its work. All in one place, so that the thresholds and the estimates they
// are compared with stay in the same units.
//
// The unit is about a nanosecond of one thread. The figures were measured on the machine the
// benchmarks run on (a 15-processor AMD EPYC virtual machine, GCC 12 -O2, the AVX2 level, shared
// with other builds: load 5 to 12): each operation's estimate from its time on one thread
// (bench/bench_threads.cpp at 1 thread, and the median of 60 calls of get_resize from a 1024x1024x3
// byte image to 2048, 1500, 700 and 512 on a side), the thread costs from the times of the same
// calls at 1 to 15 threads (see helper_units).
#ifndef VEXA_DETAIL_COSTS_H
#define VEXA_DETAIL_COSTS_H

#include <cstddef>

namespace vexa_library {
namespace detail {
namespace cost {

// What one more thread costs a call: waking it (each woken helper wakes the next ones, see
// wakes_per_thread), the time it takes to start, and its part of the wait for the last part. A
// call of W units on T threads then takes about W / T + T * helper_units, which is least at
// T = sqrt(W / helper_units): so the pool gives a call that many threads (at most the count
// allowed). With 5 microseconds the rule picks about the thread counts that were fastest on the
// machine measured: 7 for nearest 1024 -> 700 (0.27 ms on one thread; 0.146 ms on 3, 0.106 ms on 7
// and 10, 0.126 ms on 15), all 15 for average 1024 -> 1500 (1.75 ms; 0.40 ms on 6, 0.33 ms on 9 to
// 15).
constexpr std::size_t helper_units = 5000;

// The work a call must have before it is split at all: below it (a 64x64 resize, the editor's
// 300x300 frame) a call stays on the calling thread, where it costs no wake-up and leaves the
// other processors to the rest of the program; from it on, two threads save about a third.
constexpr std::size_t split_units = 200000;

// How long a caller that has run out of parts watches the others finish before it sleeps. What is
// left is normally the end of the other threads' last parts. A caller that sleeps gives its
// processor away and, on a busy machine, may wait a whole time slice of another program to get it
// back, several times the rest of the call.
constexpr long caller_watch_ns = 500000;

// The helpers the caller wakes, and each helper wakes when it joins: a wake-up (a futex call that
// makes the kernel interrupt the sleeping thread's processor) cost the caller some 12 microseconds
// on the machine measured, so a caller that woke 14 helpers one after another spent 170
// microseconds before it started its own parts (the median of a call of 15 trivial parts on 15
// threads was 179 us, 85 us on 6); woken two by two, in a tree, average 1024 -> 1500 on 15 threads
// went from 0.41 to 0.33 ms.
constexpr std::size_t wakes_per_thread = 2;

// The parts each thread of a call gets, on average: a few even out parts of uneven cost and
// threads that start late.
constexpr std::size_t parts_per_thread = 4;

// ---- Estimates, in units, from the values read (in) and written (out) ---------------------------

// Nearest neighbour: rows sampled value by value (an eighth of a unit per value written, a 24th
// per value of the source rows read, one per output row: 1024 -> 700 took 0.27 ms, 1024 -> 1500
// 0.86 ms, 4096 -> 1024 0.79 ms), or copied whole (one 64th per value written: 1024 -> 2048
// 0.19 ms).
inline std::size_t nearest_sampled(std::size_t in, std::size_t out) { return out / 8 + in / 24; }
inline std::size_t nearest_copied(std::size_t out) { return out / 64; }

// Linear interpolation of both axes: a 16th per value read, an eighth per value written (1024 ->
// 2048 1.94 ms, -> 1500 1.20 ms, -> 700 0.42 ms); a 32nd per value written when both axes take
// every second sample (-> 512 0.03 ms). One axis alone: a quarter per value read and written.
inline std::size_t linear_xy(std::size_t in, std::size_t out) { return in / 16 + out / 8; }
inline std::size_t linear_halving(std::size_t out) { return out / 32; }
inline std::size_t linear_pass(std::size_t in, std::size_t out) { return (in + out) / 4; }

// Moving average of both axes: half a unit per value read, a 32nd per value written (1024 -> 1500
// 1.74 ms, -> 700 1.70 ms); an eighth per value written when halving both axes (-> 512
// 0.06 ms), a 32nd when doubling them (-> 2048 0.25 ms). One axis alone: half a unit per value
// read and written.
inline std::size_t average_xy(std::size_t in, std::size_t out) { return in / 2 + out / 32; }
inline std::size_t average_halving(std::size_t out) { return out / 8; }
inline std::size_t average_doubling(std::size_t out) { return out / 32; }
inline std::size_t average_pass(std::size_t in, std::size_t out) { return (in + out) / 2; }

// Bicubic interpolation, per interpolated slice: a unit per value written, half a unit per value
// of the source slice (1024 -> 2048 10.7 ms, -> 700 2.4 ms, -> 512 1.6 ms).
inline std::size_t cubic(std::size_t slices, std::size_t slice_out, std::size_t slice_in) {
    return slices * (slice_out + slice_in / 2);
}

// Palette conversion without dithering: a unit per entry searched and pixel, four per pixel.
inline std::size_t palette(std::size_t pixels, std::size_t entries_searched) {
    return pixels * (entries_searched + 4);
}

// The display's pixel conversion: half a unit per pixel for the vector forms, four for the scaled
// mappings.
inline std::size_t render(std::size_t pixels, bool vector) { return pixels * (vector ? 1 : 8) / 2; }

// ---- Files (io/) ------------------------------------------------------------------------------

// The parallel read of a binary PNM body of `bytes` bytes (io/pnm.h): reading the chunks from the
// page cache and splitting them into the planes, a unit per 14 bytes. The figure dates from the
// first parallel read, whose measurement was not kept; measured again on one thread (bench_io's
// ppm_load/vexa_1thread, 1920x1080 RGB, 6.2 MB of body, AVX2 split), the load took 0.215 ms, a unit
// per 29 bytes: the estimate counts such a body about twice over, so a body is split from some
// 2.8 MB where the measured cost would split it from some 5.8 MB.
inline std::size_t pnm_body(std::size_t bytes) { return bytes / 14; }

// ---- Regions, mirrors, values and statistics (transform/geometry.h, image/) ----------------------
// These were set by hand when the operations were written, not fitted to a measurement; the
// one-thread times of bench_ops (1920x1080x3 bytes, load 3) beside them show how far off they are.

// Moving `bytes` bytes (a crop's rows, a transpose, a mirror into a new image): a copy moves some
// 16 bytes per unit.
inline std::size_t copy(std::size_t bytes) { return bytes / 16 + 1; }

// Swapping rows in place, `bytes` the bytes of both rows of every pair: nothing new is touched,
// and a picture that fits the cache goes at its speed (1920 x 1080 x 3 bytes mirrored along y in
// 71-78 us: 80-87 bytes per ns), 64 bytes per unit; so only pictures larger than the cache are
// split.
inline std::size_t row_swap(std::size_t bytes) { return bytes / 64 + 1; }

// An element-wise operation over n values (the arithmetic operators, cut), `sixteenths` 16ths of
// a unit per value: about 1 for a vector sum of bytes, 16 for a value computed in double.
inline std::size_t elements(std::size_t n, std::size_t sixteenths) { return n * sixteenths / 16 + 1; }

// A pass of the statistics over n values (sums, moments, extremes, byte counts, a byte image's
// equalisation table): half a unit per value. Measured: mean and variance of bytes 0.18 ns a
// value, of floats 0.29.
inline std::size_t statistics_pass(std::size_t n) { return n / 2 + 1; }

// The histogram and the equalisation of images other than bytes: four units per value (a bin
// computed in double for each).
inline std::size_t histogram_pass(std::size_t n) { return n * 4 + 1; }

// ---- Filters and colour spaces (filter/), per row of w values or per pixel -----------------------

// The taps of the linear filters on the row kernels (float work of byte and float images): a 27th
// of a unit per value and tap (1920x1080x3 bytes: the Gaussian of 2 x 13 taps 6.0 ms, the 5 x 5
// correlation 6.1 ms); the plain loops of double work a unit per value and tap.
inline std::size_t filter_taps_row(std::size_t w, std::size_t taps, bool vector) {
    return (vector ? w * taps / 27 : w * taps) + 1;
}

// A row of w values stored as it is (a blur of no axis): a unit per value.
inline std::size_t filter_copy_row(std::size_t w) { return w; }

// The separable filters of bytes in 16-bit integers (both passes of a row, `taps` their taps
// together): a 50th of a unit per value and tap, and an eighth per value (1920x1080 bytes: the
// Sobel derivative 0.48 ms; 1920x1080x3: the Gaussian of 2 x 13 taps 3.9 ms).
inline std::size_t filter_fixed_row(std::size_t w, std::size_t taps) { return w * (taps + 6) / 50 + 1; }

// The box blur: the sums along a row (three units per value and one per value of the window),
// and a block of `block` columns down `h` rows (three units per value, or one through the row
// kernels, and one per value of the window's first rows).
inline std::size_t box_row(std::size_t w, std::size_t bw) { return 3 * w + bw; }
inline std::size_t box_columns(std::size_t h, std::size_t bh, std::size_t block, bool vector) {
    return (vector ? h : 3 * h) * block + bh * block;
}

// Erosion and dilation by a rectangle: along a row of nx values, two units per value taken
// directly, four by the running extremes; across rh rows, an eighth of a unit per value and row;
// a column of ny values, five units per value. By a mask: a unit per value and element of
// (the columns' count plus the mask's height).
inline std::size_t morph_row_direct(std::size_t nx) { return 2 * nx; }
inline std::size_t morph_row_running(std::size_t nx) { return 4 * nx; }
inline std::size_t morph_rows_direct(std::size_t w, std::size_t rh) { return rh * w / 8 + 1; }
// Both axes of a small rectangle of bytes in one pass over a row of w values: a 128th of a unit
// per value and element of the rectangle's sides rw + rh (1920x1080x3, 3x3: 0.25 ms).
inline std::size_t morph_row_fused(std::size_t w, std::size_t rw, std::size_t rh) { return (rw + rh) * w / 128 + 1; }
inline std::size_t morph_column(std::size_t ny) { return 5 * ny; }
// The running extremes of bytes down a strip of `strip` columns over ny rows, on whole rows of
// the strip: a quarter of a unit per value.
inline std::size_t morph_column_strip(std::size_t ny, std::size_t strip) { return ny * strip / 4 + 1; }
inline std::size_t morph_mask_row(std::size_t w, std::size_t columns, std::size_t mh) { return w * (columns + mh) + 1; }

// The median of a side of `size` over a row of w values (ext values read per row of the window):
// bytes 2 size + 16 units per value, other types four per value of the window.
inline std::size_t median_row(std::size_t w, std::size_t size, std::size_t ext, bool bytes) {
    return (bytes ? w * (2 * size + 16) : w * size * size * 4) + size * ext;
}
// The median of bytes by the comparator networks (sides 2 to 7) over a row of w values: a 192nd
// of a unit per value and comparator of the window's and the column's networks (1920x1080x3:
// 3x3 0.63 ms, 5x5 2.4 ms, 7x7 10 ms).
inline std::size_t median_row_network(std::size_t w, std::size_t comparators) { return w * comparators / 192 + 1; }
// The median of other types by ranks over a row of w values: 25 units per value and side
// (float 480x270, side 15: 38 ms; 1920x1080, side 15: 1.17 s).
inline std::size_t median_row_ranks(std::size_t w, std::size_t size) { return 25 * w * size + 1; }

// Colour conversions, per pixel: the grey of bytes or floats on the row kernels a quarter of a
// unit (1920x1080 0.5 ms), HSV either way on them one unit (bytes 1.9 ms, back 3.0 ms), YCbCr
// either way half a unit (1.2 ms), L*a*b* in float four units (floats 9.2 ms); the per-pixel
// conversions eight units per channel read and written; a byte table one unit per value, the
// per-value double formulas 40.
inline std::size_t colour_grey(std::size_t pixels) { return pixels / 4; }
inline std::size_t colour_hsv(std::size_t pixels) { return pixels; }
inline std::size_t colour_ycbcr(std::size_t pixels) { return pixels / 2; }
inline std::size_t colour_lab(std::size_t pixels) { return pixels * 4; }
inline std::size_t colour_pixels(std::size_t pixels, std::size_t channels) { return pixels * 8 * channels; }
inline std::size_t colour_table(std::size_t values) { return values; }
inline std::size_t colour_formula(std::size_t values) { return values * 40; }

}  // namespace cost
}  // namespace detail
}  // namespace vexa_library

#endif
