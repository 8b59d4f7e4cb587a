// The image container Vexa<T>: a planar four-dimensional array (x, y, z, channel) in one
// contiguous buffer, either owned or shared (a view of another image's buffer).
//
// Members of other subsystems (resizing, drawing, ...) are declared in the class below and
// defined out of class in their own subsystem headers, which vexa/Vexa includes.
#ifndef VEXA_IMAGE_IMAGE_H
#define VEXA_IMAGE_IMAGE_H

#include "../detail/begin.h"

#include <sys/time.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "../detail/exact.h"
#include "../core/exception.h"

namespace vexa_library {

template <typename T> struct Vexa;
template <typename T> struct VexaList;

namespace vexa {

// Name of a pixel type, as it appears in every "Vexa<%s>" message. The library supports the five
// types specialised below (Vexa<T> refuses the others); the general form still names a range,
// so that a refused type stops at that one assertion rather than at its uses deep inside.
template <typename T> struct type {
    static const char* string() { return "unknown"; }
    static T min() { return std::numeric_limits<T>::lowest(); }
    static T max() { return std::numeric_limits<T>::max(); }
};
template <> struct type<unsigned char> {
    static const char* string() { return "unsigned char"; }
    static unsigned char min() { return 0; }
    static unsigned char max() { return 255; }
};
template <> struct type<unsigned int> {
    static const char* string() { return "unsigned int"; }
    static unsigned int min() { return 0; }
    static unsigned int max() { return 4294967295U; }
};
template <> struct type<float> {
    // The clamping range of float is +-3.4e38, just inside the largest finite float.
    static const char* string() { return "float"; }
    static float min() { return -3.4e38f; }
    static float max() { return 3.4e38f; }
};
template <> struct type<int> {
    static const char* string() { return "int"; }
    static int min() { return std::numeric_limits<int>::min(); }
    static int max() { return std::numeric_limits<int>::max(); }
};
template <> struct type<double> {
    static const char* string() { return "double"; }
    static double min() { return -1.7e308; }
    static double max() { return 1.7e308; }
};

}  // namespace vexa

namespace detail {

// Converts a floating-point value to an integer type the way the platform's plain conversion
// does for every value it defines (truncation toward zero), and defines the rest: the value is
// truncated through a 64-bit integer (clamped to its range, NaN giving 0) and the low bits of
// that integer are kept. C++ leaves out-of-range float-to-integer conversions undefined.
template <typename T, typename F>
inline typename std::enable_if<std::is_integral<T>::value && std::is_floating_point<F>::value, T>::type
cast_value(F v) {
    if (!(v == v)) return T(0);
    const F lo = F(-9223372036854775807.0), hi = F(9223372036854775807.0);
    const long long i = v <= lo ? std::numeric_limits<long long>::min()
                        : v >= hi ? std::numeric_limits<long long>::max()
                                  : (long long)v;
    return (T)(unsigned long long)i;
}
template <typename T, typename F>
inline typename std::enable_if<!(std::is_integral<T>::value && std::is_floating_point<F>::value), T>::type
cast_value(F v) {
    return (T)v;
}

// Converts a floating-point value to the pixel type, saturating at the type's range
// (NaN gives 0). Used where a result may leave the range, as interpolation overshoot does.
template <typename T, typename F>
inline typename std::enable_if<std::is_integral<T>::value, T>::type saturate_cast(F v) {
    if (!(v == v)) return T(0);
    if (v <= F(0) && std::is_unsigned<T>::value) return T(0);
    if ((double)v <= (double)std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if ((double)v >= (double)std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return (T)v;
}
template <typename T, typename F>
inline typename std::enable_if<!std::is_integral<T>::value, T>::type saturate_cast(F v) {
    if (!(v == v)) return T(0);
    if ((double)v < (double)vexa::type<T>::min()) return vexa::type<T>::min();
    if ((double)v > (double)vexa::type<T>::max()) return vexa::type<T>::max();
    return (T)v;
}

// Whether the byte ranges [a, a+na) and [b, b+nb) overlap, for pointers into unrelated objects.
inline bool ranges_overlap(const void* a, std::size_t na, const void* b, std::size_t nb) {
    const std::uintptr_t pa = (std::uintptr_t)a, pb = (std::uintptr_t)b;
    return pa < pb + nb && pb < pa + na;
}

}  // namespace detail

namespace vexa {

// Seeds the standard generator once per process, from the wall clock and then from the address
// of a scratch block of random size, so that two runs started in the same millisecond differ.
inline void srand() {
    static bool first_time = true;
    if (!first_time) return;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Signed 32-bit arithmetic, computed with unsigned wrap-around to stay defined.
    const unsigned int seed = (unsigned int)tv.tv_sec * 1000U + (unsigned int)(tv.tv_usec / 1000);
    std::srand(seed);
    const int r = std::rand();
    void* block = std::malloc((std::size_t)(r % 2048) + 1);
    std::srand((unsigned int)(std::uintptr_t)block + (unsigned int)std::rand());
    std::free(block);
    first_time = false;
}

// A uniform value in [0, 1] from the standard generator.
inline double rand() { return (double)std::rand() / RAND_MAX; }

}  // namespace vexa

namespace detail {

// The pixel types of Vexa<T> and VexaList<T>: those the library is written and tested for, and
// instantiated for by its separately compiled form.
template <typename T>
struct is_pixel_type
    : std::integral_constant<bool, std::is_same<T, unsigned char>::value || std::is_same<T, unsigned int>::value ||
                                       std::is_same<T, int>::value || std::is_same<T, float>::value ||
                                       std::is_same<T, double>::value> {};

}  // namespace detail

// Calls X(T) for each pixel type, in the order of is_pixel_type.
#define VEXA_DETAIL_FOR_EACH_PIXEL_TYPE(X) X(unsigned char) X(unsigned int) X(int) X(float) X(double)

template <typename T> struct Vexa {
    unsigned int width;
    unsigned int height;
    unsigned int depth;
    unsigned int dim;
    bool is_shared;
    T* data;

    typedef T value_type;

    // ---- Construction and destruction ------------------------------------------------------

    Vexa() : width(0), height(0), depth(0), dim(0), is_shared(false), data(nullptr) {}

    Vexa(unsigned int w, unsigned int h, unsigned int d, unsigned int v)
        : width(0), height(0), depth(0), dim(0), is_shared(false), data(nullptr) {
        assign(w, h, d, v);
    }

    Vexa(unsigned int w, unsigned int h, unsigned int d, unsigned int v, const T& value)
        : width(0), height(0), depth(0), dim(0), is_shared(false), data(nullptr) {
        assign(w, h, d, v);
        fill(value);
    }

    // A shared source gives a second view of its buffer; an owned one a copy of its values.
    Vexa(const Vexa& img) : width(0), height(0), depth(0), dim(0), is_shared(false), data(nullptr) {
        if (img.is_shared && !img.is_empty()) assign(img, true);
        else assign(img.data, img.width, img.height, img.depth, img.dim);
    }

    // Taking over a temporary moves its six fields; nothing is copied or released.
    Vexa(Vexa&& img) noexcept
        : width(img.width), height(img.height), depth(img.depth), dim(img.dim),
          is_shared(img.is_shared), data(img.data) {
        img._clear_fields();
    }

    template <typename t>
    Vexa(const Vexa<t>& img) : width(0), height(0), depth(0), dim(0), is_shared(false), data(nullptr) {
        assign(img.data, img.width, img.height, img.depth, img.dim);
    }

    // Every use of an image of type T instantiates the destructor, where an unsupported type is
    // refused: one error, and the class stays valid, so no compiler goes on to report its uses.
    ~Vexa() {
        static_assert(detail::is_pixel_type<T>::value,
                      "vexa: the pixel type of Vexa<T> and VexaList<T> must be one of unsigned char, unsigned int, "
                      "int, float and double");
        if (!is_shared) delete[] data;
    }

    Vexa& operator=(const Vexa& img) { return assign(img, false); }

    // Assignment from a temporary takes over an owned buffer. A temporary view is copied like any
    // other source: assignment always leaves this image owning its values, and a view may point
    // into this very image (img = img.get_shared_channels(1, 1)).
    Vexa& operator=(Vexa&& img) {
        if (img.is_shared || this == &img) return assign(img, false);
        {
            if (!is_shared) delete[] data;
            width = img.width; height = img.height; depth = img.depth; dim = img.dim;
            is_shared = img.is_shared; data = img.data;
            img._clear_fields();
        }
        return *this;
    }

    template <typename t> Vexa& operator=(const Vexa<t>& img) {
        return assign(img.data, img.width, img.height, img.depth, img.dim);
    }

    // ---- Shape and access ------------------------------------------------------------------

    // Number of elements; fits in 32 bits because every assign rejects larger shapes.
    unsigned int size() const { return width * height * depth * dim; }

    bool is_empty() const { return !data || !width || !height || !depth || !dim; }

    std::size_t offset(unsigned int x, unsigned int y = 0, unsigned int z = 0, unsigned int v = 0) const {
        return x + (std::size_t)width * (y + (std::size_t)height * (z + (std::size_t)depth * v));
    }

    T& operator()(unsigned int x, unsigned int y = 0, unsigned int z = 0, unsigned int v = 0) {
        return data[offset(x, y, z, v)];
    }
    const T& operator()(unsigned int x, unsigned int y = 0, unsigned int z = 0, unsigned int v = 0) const {
        return data[offset(x, y, z, v)];
    }

    T* ptr(unsigned int x = 0, unsigned int y = 0, unsigned int z = 0, unsigned int v = 0) {
        return data + offset(x, y, z, v);
    }
    const T* ptr(unsigned int x = 0, unsigned int y = 0, unsigned int z = 0, unsigned int v = 0) const {
        return data + offset(x, y, z, v);
    }

    // ---- The assign family -----------------------------------------------------------------

    // Releases an owned buffer and makes the image empty.
    Vexa& assign() {
        if (!is_shared) delete[] data;
        _clear_fields();
        return *this;
    }

    // Reshapes the image. The same element count keeps the buffer and its values.
    Vexa& assign(unsigned int w, unsigned int h, unsigned int d, unsigned int v) {
        const unsigned int n = _checked_count(w, h, d, v);
        if (!n) return assign();
        const unsigned int c = is_empty() ? 0 : size();
        if (is_shared) {
            if (n > c)
                throw VexaArgumentException(
                    "Vexa<%s>::assign() : Cannot assign image (%u,%u,%u,%u) to shared instance image "
                    "(%u,%u,%u,%u,%p).",
                    vexa::type<T>::string(), w, h, d, v, width, height, depth, dim, (void*)data);
        } else if (n != c || !data) {
            T* const fresh = new T[n];
            delete[] data;
            data = fresh;
        }
        width = w; height = h; depth = d; dim = v;
        return *this;
    }

    // Copies w*h*d*v values of the same type. Copying from a part of its own buffer is safe.
    Vexa& assign(const T* values, unsigned int w, unsigned int h, unsigned int d, unsigned int v) {
        const unsigned int n = _checked_count(w, h, d, v);
        if (!values || !n) return assign();
        const unsigned int c = is_empty() ? 0 : size();
        if (values == data && n == c) return assign(w, h, d, v);
        if (is_shared || !detail::ranges_overlap(values, (std::size_t)n * sizeof(T), data, (std::size_t)c * sizeof(T))) {
            assign(w, h, d, v);
            if (is_shared) std::memmove((void*)data, (const void*)values, (std::size_t)n * sizeof(T));
            else std::memcpy((void*)data, (const void*)values, (std::size_t)n * sizeof(T));
        } else {
            T* const fresh = new T[n];
            std::memcpy((void*)fresh, (const void*)values, (std::size_t)n * sizeof(T));
            delete[] data;
            data = fresh;
            width = w; height = h; depth = d; dim = v;
        }
        return *this;
    }

    // Copies values of another type, each converted by the plain numeric conversion.
    template <typename t>
    Vexa& assign(const t* values, unsigned int w, unsigned int h, unsigned int d, unsigned int v) {
        const unsigned int n = _checked_count(w, h, d, v);
        if (!values || !n) return assign();
        assign(w, h, d, v);
        T* ptrd = data + n;
        const t* ptrs = values + n;
        while (ptrd > data) *(--ptrd) = detail::cast_value<T>(*(--ptrs));
        return *this;
    }

    // A copy of img (shared = false) or a view of its buffer (shared = true).
    Vexa& assign(const Vexa& img, bool shared) {
        if (!shared) return assign(img.data, img.width, img.height, img.depth, img.dim);
        if (img.is_empty())
            throw VexaArgumentException("Vexa<%s>::assign() : Cannot construct a shared copy of an empty image.",
                                        vexa::type<T>::string());
        if (&img == this) {
            // Already viewing or owning this very buffer: an owned buffer would be lost.
            if (!is_shared)
                vexa::warn("Vexa<%s>::assign() : Create shared version of previous parts of the instance image, "
                           "possible memory leaks !",
                           vexa::type<T>::string());
            is_shared = true;
            return *this;
        }
        if (!is_shared) {
            const std::size_t c = is_empty() ? 0 : size();
            if (!detail::ranges_overlap(img.data, (std::size_t)img.size() * sizeof(T), data, c * sizeof(T)))
                delete[] data;
            else
                vexa::warn("Vexa<%s>::assign() : Create shared version of previous parts of the instance image, "
                           "possible memory leaks !",
                           vexa::type<T>::string());
        }
        width = img.width; height = img.height; depth = img.depth; dim = img.dim;
        data = img.data;
        is_shared = true;
        return *this;
    }

    template <typename t> Vexa& assign(const Vexa<t>& img) {
        return assign(img.data, img.width, img.height, img.depth, img.dim);
    }

    // ---- Value operations ------------------------------------------------------------------

    Vexa& fill(const T& value) {
        if (is_empty()) return *this;
        const unsigned int n = size();
        if (value == T(0)) std::memset((void*)data, 0, (std::size_t)n * sizeof(T));
        else for (T* p = data + n; p > data;) *(--p) = value;
        return *this;
    }

    // Adds uniform noise in [-sigma, sigma] to every value, clamped to the type's range.
    Vexa& noise(double sigma);

    // Linearly rescales all values into [lo, hi]. A constant image becomes 0.
    Vexa& normalize(const T& lo, const T& hi);

    // A new one-column, four-row image holding a0..a3 from top to bottom.
    static Vexa vector(const T& a0, const T& a1, const T& a2, const T& a3) {
        static Vexa r(1, 4, 1, 1);
        r.data[0] = a0; r.data[1] = a1; r.data[2] = a2; r.data[3] = a3;
        return Vexa(r);
    }

    // A shared view of channels first..last.
    Vexa get_shared_channels(unsigned int first, unsigned int last) {
        const std::size_t plane = (std::size_t)width * height * depth;
        if (is_empty() || first > last || (std::size_t)first * plane >= size() || last >= dim)
            throw VexaArgumentException(
                "Vexa<%s>::get_shared_channels() : Cannot return a shared-memory subset (0->%u,0->%u,0->%u,%u->%u) "
                "from a (%u,%u,%u,%u) image.",
                vexa::type<T>::string(), width - 1, height - 1, depth - 1, first, last, width, height, depth, dim);
        Vexa res;
        res.width = width; res.height = height; res.depth = depth; res.dim = last - first + 1;
        res.data = data + (std::size_t)first * plane;
        res.is_shared = true;
        return res;
    }

    // ---- Resizing and interpolation (defined in vexa/transform/resize.h) -------------------

    // A new image of the requested size (negative sizes are percentages) computed from the
    // instance with interpolation -1 (raw) to 5 (bicubic). The instance is only read.
    Vexa get_resize(int new_width, int new_height = -100, int new_depth = -100, int new_dim = -100,
                    int interpolation = 1, int border_condition = -1, bool center = false) const;

    // The same resizing in place; the instance changes only once the new values exist.
    Vexa& resize(int new_width, int new_height = -100, int new_depth = -100, int new_dim = -100,
                 int interpolation = 1, int border_condition = -1, bool center = false);

    // The bicubic value at (fx, fy) of slice z, channel v, positions clamped to the image.
    float cubic_pix2d(float fx, float fy, int z = 0, int v = 0) const;

    // The bicubic value at (fx, fy) of slice z, channel v, reading out_value outside the image.
    float cubic_pix2d(float fx, float fy, int z, int v, T out_value) const;




    // ---- Volume projections and palettes (defined in vexa/transform/projections.h, palette.h)

    // The XY, ZY and XZ cuts through (cut_x, cut_y, cut_z), laid out in an L in one 2-D image.
    Vexa get_projections2d(unsigned int cut_x, unsigned int cut_y, unsigned int cut_z, int size_x = -100,
                           int size_y = -100, int size_z = -100) const;

    // Maps an RGB image to the nearest palette colours (or the fixed 3-3-2 cells when the palette
    // is empty), optionally with error diffusion, giving colours or palette indices.
    Vexa get_RGBtoLUT(const Vexa& palette, bool dithering = true, bool indexing = false) const;

    // The built-in 256-colour palette, 1x256x1x3, laid out like the 3-3-2 quantization.
    static Vexa get_default_LUT8();


    // ---- Sprite drawing (defined in vexa/draw/sprite.h) -------------------------------------

    // Draws sprite at offset (x0, y0, z0, c0), clipped; opacity 1+ replaces, (0,1) blends, <0 adds.
    Vexa& draw_image(const Vexa& sprite, int x0 = 0, int y0 = 0, int z0 = 0, int c0 = 0, float opacity = 1);

    // Draws sprite weighted per pixel by the first channel of mask, mask_max meaning full weight.
    template <typename S, typename M>
    Vexa& draw_image(const Vexa<S>& sprite, const Vexa<M>& mask, int x0 = 0, int y0 = 0, int z0 = 0, int c0 = 0,
                     float mask_max = 1, float opacity = 1);


    // ---- Shapes and text (defined in vexa/draw/shapes.h and vexa/draw/text.h) ---------------

    // Fills columns x0..x1 of row y in every channel with color (brightness 1 keeps it, above 1
    // brightens toward the type's maximum, below 1 darkens), or with init primes the span state
    // of a shape (its opacity and this image's plane size) and draws nothing.
    Vexa& _draw_scanline(int x0, int x1, int y, const T* color, float opacity = 1, float brightness = 1,
                         bool init = false);

    // A filled disc of radius centred on (x0, y0), each row one span; radius 0 is one pixel.
    Vexa& draw_circle(int x0, int y0, int radius, const T* color, float opacity = 1);

    // A clipped line, both ends included, plotted where the 32-bit pattern has its current bit
    // set; the pattern position carries on from the previous line unless init_hatch restarts it.
    Vexa& draw_line(int x0, int y0, int x1, int y1, const T* color, float opacity = 1,
                    unsigned int pattern = 0xFFFFFFFFU, bool init_hatch = true);

    // Writes text with a font list (glyphs 0-255, then their masks) with its first line's top-left
    // corner at (x0, y0), in foreground ink over an optional background. An empty image is first
    // sized to the offset plus the text, of at most detail::max_text_image_pixels (2^24) pixels.
    Vexa& draw_text(const char* text, int x0, int y0, const T* foreground, const T* background,
                    const VexaList<T>& font, float opacity = 1);

    // ---- Files (defined in vexa/io/io.h, which <vexa/Vexa> includes; a program that includes
    // only this header gets it too, through vexa/detail/end.h) ----------------------------------

    /// Loads an image file in place and returns the image. The format comes from the file name's
    /// extension (case-insensitive: pgm, ppm, pnm, pam, pfm, png, jpg, jpeg), or from `format`.
    /// The image becomes width x height x 1 x channels (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA) with
    /// the file's values as they are; an unsigned char image refuses a 16-bit file. A shared
    /// image receives the values in its buffer, as assign() does. The formats, value rules and
    /// limits are listed in vexa/io/io.h.
    /// @param filename the file to read; used in system calls only, never given to a shell
    /// @param format a format name that overrides the extension ("png", "pgm", ...), or null
    /// @return this image; unchanged when an exception is thrown
    /// @throws VexaIOException when the file is missing, unreadable, damaged, truncated, declares
    ///         an empty or too large image (vexa::file_max_values), or needs a library (PNG,
    ///         JPEG) that the build does not include; the message names the file and the fault
    Vexa& load(const char* filename, const char* format = nullptr);

    /// The image of a file, as a new image (see load()).
    /// @param filename the file to read
    /// @param format a format name that overrides the extension, or null
    /// @throws VexaIOException as load()
    static Vexa get_load(const char* filename, const char* format = nullptr);

    /// Saves the image to a file and returns it. The format comes from the extension, or from
    /// `format` (also "pgm-ascii", "ppm-ascii", "pnm-ascii" for the ASCII forms). Integer formats
    /// get values truncated toward zero and saturated to 0-65535, in 16 bits per value when one
    /// exceeds 255. The file is written whole to a temporary file in the same directory and then
    /// renamed over the target, so on any failure the old file is intact and nothing partial
    /// remains.
    /// @param filename the file to write; used in system calls only, never given to a shell
    /// @param quality JPEG: quality 1 (smallest) to 100 (best), default 90; PNG: zlib level 0
    ///        (none, fastest) to 9 (smallest), default 6; -1 for the default; other formats ignore it
    /// @param format a format name that overrides the extension, or null
    /// @return this image
    /// @throws VexaIOException when the image is empty, a volume (depth > 1), has a channel count
    ///         the format cannot hold, the quality is out of range, the format needs a library the
    ///         build does not include, or the file cannot be written
    const Vexa& save(const char* filename, int quality = -1, const char* format = nullptr) const;

    // ---- The logo (defined in vexa/draw/logo/logo.h) --------------------------------------

    // A copy of the 40x38x1x3 logo of the error dialog, decoded on the first request.
    static Vexa get_logo40x38();


    // ---- Internals -------------------------------------------------------------------------

    // The element count of a shape; rejects shapes whose count does not fit in 32 bits.
    static unsigned int _checked_count(unsigned int w, unsigned int h, unsigned int d, unsigned int v) {
        const unsigned long long n64 = (unsigned long long)w * h;
        // Each step stays below 2^64 because every factor is below 2^32 and the product so far
        // is checked against 2^32 before the next multiplication.
        unsigned long long n = n64;
        bool too_big = n > 0xFFFFFFFFULL;
        if (!too_big) { n *= d; too_big = n > 0xFFFFFFFFULL; }
        if (!too_big) { n *= v; too_big = n > 0xFFFFFFFFULL; }
        if (too_big && w && h && d && v)
            throw VexaArgumentException("Vexa<%s>::assign() : Image size (%u,%u,%u,%u) exceeds 4294967295 elements.",
                                        vexa::type<T>::string(), w, h, d, v);
        return too_big ? 0U : (unsigned int)n;
    }

    void _clear_fields() {
        width = height = depth = dim = 0;
        is_shared = false;
        data = nullptr;
    }
};

// No contraction of the float arithmetic below into fused multiply-adds (see detail/exact.h).
VEXA_DETAIL_EXACT_BEGIN

// Adds uniform noise in [-sigma, sigma] to every value, clamped to the type's range.
template <typename T> Vexa<T>& Vexa<T>::noise(double sigma) {
    if (is_empty()) return *this;
    vexa::srand();
    const double lo = (double)vexa::type<T>::min(), hi = (double)vexa::type<T>::max();
    for (T* p = data + size(); p > data;) {
        --p;
        const double r = (double)std::rand();
        double v = (double)*p + sigma * (1.0 - 2.0 * r / RAND_MAX);
        if (v < lo) v = lo;
        if (v > hi) v = hi;
        *p = detail::cast_value<T>(v);
    }
    return *this;
}

// Linearly rescales all values into [lo, hi]. A constant image becomes 0.
template <typename T> Vexa<T>& Vexa<T>::normalize(const T& lo, const T& hi) {
    if (is_empty()) return *this;
    const unsigned int n = size();
    T m = data[n - 1], M = m;
    for (const T* p = data + n; p > data;) {
        const T val = *(--p);
        if (val < m) m = val;
        if (val > M) M = val;
    }
    if (m == M) return fill(T(0));
    if (m == lo && M == hi) return *this;
    const double f = ((double)hi - (double)lo) / ((double)M - (double)m);
    for (T* p = data + n; p > data;) {
        --p;
        *p = detail::cast_value<T>(((double)*p - (double)m) * f + (double)lo);
    }
    return *this;
}

VEXA_DETAIL_EXACT_END

// Separately compiled, the members of the five images are instantiated once, by
// src/vexa_compiled.cpp, whatever header defines them; the other units only declare them.
#if defined(VEXA_SEPARATE_COMPILATION) && !defined(VEXA_DETAIL_COMPILING_LIBRARY)
#define VEXA_DETAIL_EXTERN_IMAGE(T) extern template struct Vexa<T>;
VEXA_DETAIL_FOR_EACH_PIXEL_TYPE(VEXA_DETAIL_EXTERN_IMAGE)
#undef VEXA_DETAIL_EXTERN_IMAGE
#endif

}  // namespace vexa_library

#include "../detail/end.h"
#endif
