// The image container Vexa<T>: a planar four-dimensional array (x, y, z, channel) in one
// contiguous buffer, either owned or shared (a view of another image's buffer).
//
// Members of other subsystems (resizing, drawing, ...) are declared in the class below and
// defined out of class in their own subsystem headers, which vexa/Vexa includes.
#ifndef VEXA_IMAGE_IMAGE_H
#define VEXA_IMAGE_IMAGE_H

#include "../detail/begin.h"

#include <sys/time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "../simd/exact.h"
#include "../core/exception.h"

namespace vexa_library {

template <typename T> struct Vexa;
template <typename T> struct VexaList;

/// What a load does beyond reading the file as it is: see Vexa<T>::load(const char*, const
/// VexaLoadOptions&, const char*). The default options load as load(const char*, const char*)
/// does.
struct VexaLoadOptions {
    /// Loads a file of 16-bit values into an unsigned char image with each value scaled to 8 bits,
    /// v * 255 / 65535 rounded to nearest (65535 gives 255), instead of refusing it. Files of 8
    /// bits or floats load as without it; other pixel types take 16-bit values as they are.
    bool scale_to_8_bits = false;
    /// Reduces the picture by 1 (not at all), 2, 4 or 8 on each side while loading, to
    /// ceil(width / reduce) x ceil(height / reduce) pixels. A JPEG file is decoded at that size
    /// (libjpeg's scaled inverse DCT), so that a thumbnail does not decode every pixel; a file of
    /// another format is decoded whole and each output pixel is the mean of its block of
    /// reduce x reduce pixels (fewer at the right and bottom edges), rounded to nearest for
    /// integer images.
    unsigned int reduce = 1;
    /// Turns the picture as the EXIF orientation of a JPEG file says (the 8 orientations: mirror,
    /// rotations by 90, 180 and 270 degrees, transpositions), so that it is upright; a rotation by
    /// 90 or 270 degrees exchanges width and height. Off by default: a load gives the pixels in
    /// the order the file stores them, as it does for every other format (and as ImageMagick and
    /// Pillow load them), so that the values of a file never depend on its metadata unasked.
    bool orient = false;
};

namespace vexa {

/// Name of a pixel type, as it appears in every "Vexa<%s>" message, and the value range that
/// clamping operations (noise, saturated stores) use. Vexa<T> and VexaList<T> accept the five
/// types specialised below and refuse any other at compile time.
// The general form still names a range, so that a refused type stops at that one assertion
// rather than at its uses deep inside.
template <typename T> struct type {
    /// @return "unknown" for a type without a specialisation.
    static const char* string() { return "unknown"; }
    /// @return the type's lowest value.
    static T min() { return std::numeric_limits<T>::lowest(); }
    /// @return the type's highest value.
    static T max() { return std::numeric_limits<T>::max(); }
};
/// The pixel type unsigned char: values 0 to 255.
template <> struct type<unsigned char> {
    /// @return "unsigned char".
    static const char* string() { return "unsigned char"; }
    /// @return 0, the lowest value.
    static unsigned char min() { return 0; }
    /// @return 255, the highest value.
    static unsigned char max() { return 255; }
};
/// The pixel type unsigned int: values 0 to 4294967295.
template <> struct type<unsigned int> {
    /// @return "unsigned int".
    static const char* string() { return "unsigned int"; }
    /// @return 0, the lowest value.
    static unsigned int min() { return 0; }
    /// @return 4294967295, the highest value.
    static unsigned int max() { return 4294967295U; }
};
/// The pixel type float.
template <> struct type<float> {
    // The clamping range of float is +-3.4e38, just inside the largest finite float.
    /// @return "float".
    static const char* string() { return "float"; }
    /// @return -3.4e38, the lowest value used for clamping.
    static float min() { return -3.4e38f; }
    /// @return 3.4e38, the highest value used for clamping (just below the largest float).
    static float max() { return 3.4e38f; }
};
/// The pixel type int: the full range of int.
template <> struct type<int> {
    /// @return "int".
    static const char* string() { return "int"; }
    /// @return the lowest int.
    static int min() { return std::numeric_limits<int>::min(); }
    /// @return the highest int.
    static int max() { return std::numeric_limits<int>::max(); }
};
/// The pixel type double.
template <> struct type<double> {
    /// @return "double".
    static const char* string() { return "double"; }
    /// @return -1.7e308, the lowest value used for clamping.
    static double min() { return -1.7e308; }
    /// @return 1.7e308, the highest value used for clamping.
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

/// Seeds the standard generator (std::rand) once per process, from the wall clock and then from
/// the address of a scratch block of random size, so that two runs started in the same
/// millisecond differ. Later calls do nothing. Call it from the application thread only.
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

/// A uniform random value from the standard generator (not seeded by this call: see srand()).
/// @return std::rand() / RAND_MAX, in [0, 1].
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

/// An image: a four-dimensional array of pixels of type T (columns x rows x slices x channels) in
/// one contiguous buffer, owned or shared (a view of another image's buffer).
///
/// Storage is planar, x fastest, then y, z and channel: element (x, y, z, v) is
/// data[x + width * (y + height * (z + depth * v))]. Colour images have 3 channels: red, green,
/// blue. The empty image has all four dimensions 0 and no buffer. Members that change the image
/// return a reference to it, so calls chain; members named get_ return a new image. In the
/// messages, \%s is the pixel type's name (vexa::type<T>::string()). An image is not synchronised:
/// use it from one thread at a time.
/// @tparam T the pixel type: unsigned char, unsigned int, int, float or double (any other is
///         refused at compile time).
template <typename T> struct Vexa {
    /// Number of columns (x), in pixels.
    unsigned int width;
    /// Number of rows (y), in pixels.
    unsigned int height;
    /// Number of slices (z); 1 for a 2-D image.
    unsigned int depth;
    /// Number of channels (v): 1 for grey, 3 for RGB.
    unsigned int dim;
    /// Whether the buffer belongs to someone else: a shared image never releases or reallocates it.
    bool is_shared;
    /// The first element, or null for an image without a buffer.
    T* data;

    /// The pixel type.
    typedef T value_type;

    // ---- Construction and destruction ------------------------------------------------------

    /// The empty image.
    Vexa() : width(0), height(0), depth(0), dim(0), is_shared(false), data(nullptr) {}

    /// An owned image of w x h x d x v elements, not initialised (call fill() for a defined
    /// content). A zero dimension gives the empty image.
    /// @param w width in pixels
    /// @param h height in pixels
    /// @param d depth in slices
    /// @param v number of channels
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Image size (%u,%u,%u,%u) exceeds 4294967295 elements."
    ///         when the element count does not fit in 32 bits.
    Vexa(unsigned int w, unsigned int h, unsigned int d, unsigned int v)
        : width(0), height(0), depth(0), dim(0), is_shared(false), data(nullptr) {
        assign(w, h, d, v);
    }

    /// An owned image of w x h x d x v elements, all set to value.
    /// @param w width in pixels
    /// @param h height in pixels
    /// @param d depth in slices
    /// @param v number of channels
    /// @param value the value of every element
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Image size (%u,%u,%u,%u) exceeds 4294967295 elements."
    ///         when the element count does not fit in 32 bits.
    Vexa(unsigned int w, unsigned int h, unsigned int d, unsigned int v, const T& value)
        : width(0), height(0), depth(0), dim(0), is_shared(false), data(nullptr) {
        assign(w, h, d, v);
        fill(value);
    }

    /// A copy with the source's sharing mode: a shared source gives a second view of its buffer,
    /// an owned one a new buffer with a copy of its values, an empty one the empty image.
    /// @param img the image to copy
    Vexa(const Vexa& img) : width(0), height(0), depth(0), dim(0), is_shared(false), data(nullptr) {
        if (img.is_shared && !img.is_empty()) assign(img, true);
        else assign(img.data, img.width, img.height, img.depth, img.dim);
    }

    /// Takes over a temporary: its six fields move here and it is left empty; nothing is copied.
    /// @param img the image taken over
    Vexa(Vexa&& img) noexcept
        : width(img.width), height(img.height), depth(img.depth), dim(img.dim),
          is_shared(img.is_shared), data(img.data) {
        img._clear_fields();
    }

    /// An owned copy of an image of another pixel type, each value converted by the plain numeric
    /// conversion (float to integer truncates toward zero).
    /// @tparam t the source's pixel type
    /// @param img the image to convert
    template <typename t>
    Vexa(const Vexa<t>& img) : width(0), height(0), depth(0), dim(0), is_shared(false), data(nullptr) {
        assign(img.data, img.width, img.height, img.depth, img.dim);
    }

    /// Releases the buffer when it is owned.
    // Every use of an image of type T instantiates the destructor, where an unsupported type is
    // refused: one error, and the class stays valid, so no compiler goes on to report its uses.
    ~Vexa() {
        static_assert(detail::is_pixel_type<T>::value,
                      "vexa: the pixel type of Vexa<T> and VexaList<T> must be one of unsigned char, unsigned int, "
                      "int, float and double");
        if (!is_shared) delete[] data;
    }

    /// Copies the values of img, as assign(img, false): into an owned buffer (the same one when the
    /// element count does not change) or, when this image is a shared view, into the viewed buffer.
    /// @param img the image to copy
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Cannot assign image (%u,%u,%u,%u) to shared
    ///         instance image (%u,%u,%u,%u,%p)." when this image is a view too small for img.
    Vexa& operator=(const Vexa& img) { return assign(img, false); }

    /// Assignment from a temporary: an owned buffer is taken over (this image then owns it, even
    /// if it was a view). A temporary view is copied as by operator=(const Vexa&), since it may
    /// point into this very image (img = img.get_shared_channels(1, 1)).
    /// @param img the image taken over or copied
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Cannot assign image (%u,%u,%u,%u) to shared
    ///         instance image (%u,%u,%u,%u,%p)." when img is a view and this image a view too small for it.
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

    /// Copies the values of an image of another pixel type, each converted as by the converting
    /// constructor.
    /// @tparam t the source's pixel type
    /// @param img the image to convert
    /// @return this image
    template <typename t> Vexa& operator=(const Vexa<t>& img) {
        return assign(img.data, img.width, img.height, img.depth, img.dim);
    }

    // ---- Shape and access ------------------------------------------------------------------

    /// Number of elements, width * height * depth * dim; it fits in 32 bits because every assign
    /// rejects larger shapes.
    /// @return the element count (0 for the empty image)
    unsigned int size() const { return width * height * depth * dim; }

    /// Whether the image has no buffer or a dimension of 0; value operations do nothing on it.
    /// @return true for an empty image
    bool is_empty() const { return !data || !width || !height || !depth || !dim; }

    /// Index of element (x, y, z, v) in data, x + width * (y + height * (z + depth * v)); not
    /// checked against the dimensions.
    /// @param x column
    /// @param y row
    /// @param z slice
    /// @param v channel
    /// @return the index in elements
    std::size_t offset(unsigned int x, unsigned int y = 0, unsigned int z = 0, unsigned int v = 0) const {
        return x + (std::size_t)width * (y + (std::size_t)height * (z + (std::size_t)depth * v));
    }

    /// Element (x, y, z, v), not checked against the dimensions.
    /// @param x column
    /// @param y row
    /// @param z slice
    /// @param v channel
    /// @return a reference to the element
    T& operator()(unsigned int x, unsigned int y = 0, unsigned int z = 0, unsigned int v = 0) {
        return data[offset(x, y, z, v)];
    }
    /// Element (x, y, z, v) of a constant image, not checked against the dimensions.
    /// @param x column
    /// @param y row
    /// @param z slice
    /// @param v channel
    /// @return a reference to the element
    const T& operator()(unsigned int x, unsigned int y = 0, unsigned int z = 0, unsigned int v = 0) const {
        return data[offset(x, y, z, v)];
    }

    /// Address of element (x, y, z, v), not checked against the dimensions.
    /// @param x column
    /// @param y row
    /// @param z slice
    /// @param v channel
    /// @return data + offset(x, y, z, v)
    T* ptr(unsigned int x = 0, unsigned int y = 0, unsigned int z = 0, unsigned int v = 0) {
        return data + offset(x, y, z, v);
    }
    /// Address of element (x, y, z, v) of a constant image, not checked against the dimensions.
    /// @param x column
    /// @param y row
    /// @param z slice
    /// @param v channel
    /// @return data + offset(x, y, z, v)
    const T* ptr(unsigned int x = 0, unsigned int y = 0, unsigned int z = 0, unsigned int v = 0) const {
        return data + offset(x, y, z, v);
    }

    // ---- The assign family -----------------------------------------------------------------

    /// Releases an owned buffer and makes the image empty (and no longer shared).
    /// @return this image
    Vexa& assign() {
        if (!is_shared) delete[] data;
        _clear_fields();
        return *this;
    }

    /// Reshapes the image to w x h x d x v. The same element count keeps the buffer and its
    /// values; another count gets a new, uninitialised buffer. A shared image keeps viewing its
    /// buffer and cannot grow. A zero dimension makes the image empty.
    /// @param w width in pixels
    /// @param h height in pixels
    /// @param d depth in slices
    /// @param v number of channels
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Cannot assign image (%u,%u,%u,%u) to shared
    ///         instance image (%u,%u,%u,%u,%p)." when a shared image would need more elements than it views
    ///         (the requested dimensions, then the current ones and data).
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Image size (%u,%u,%u,%u) exceeds 4294967295 elements."
    ///         when the element count does not fit in 32 bits.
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

    /// Reshapes the image to w x h x d x v and copies that many values from a pointer. Copying
    /// from a part of its own buffer is safe; a shared image is written in place. A null pointer
    /// or a zero dimension makes the image empty.
    /// @param values the first of w * h * d * v values, in storage order
    /// @param w width in pixels
    /// @param h height in pixels
    /// @param d depth in slices
    /// @param v number of channels
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Cannot assign image (%u,%u,%u,%u) to shared
    ///         instance image (%u,%u,%u,%u,%p)." when a shared image is too small for the values.
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Image size (%u,%u,%u,%u) exceeds 4294967295 elements."
    ///         when the element count does not fit in 32 bits.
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

    /// Reshapes the image to w x h x d x v and copies that many values of another type from a
    /// pointer, each converted by the plain numeric conversion (float to integer truncates toward
    /// zero). A null pointer or a zero dimension makes the image empty.
    /// @tparam t the type of the values
    /// @param values the first of w * h * d * v values, in storage order
    /// @param w width in pixels
    /// @param h height in pixels
    /// @param d depth in slices
    /// @param v number of channels
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Cannot assign image (%u,%u,%u,%u) to shared
    ///         instance image (%u,%u,%u,%u,%p)." when a shared image is too small for the values.
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Image size (%u,%u,%u,%u) exceeds 4294967295 elements."
    ///         when the element count does not fit in 32 bits.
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

    /// Makes this image a copy of img (shared = false, as assign(img.data, img.width, img.height,
    /// img.depth, img.dim)) or a view of img's buffer (shared = true). Viewing a buffer that
    /// overlaps this image's own owned buffer keeps that buffer unreleased and only warns
    /// ("Vexa<%s>::assign() : Create shared version of previous parts of the instance image,
    /// possible memory leaks !").
    /// @param img the image to copy or to view
    /// @param shared true for a view, false for a copy
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Cannot construct a shared copy of an empty image."
    ///         when shared is true and img is empty.
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Cannot assign image (%u,%u,%u,%u) to shared
    ///         instance image (%u,%u,%u,%u,%p)." when copying into a view too small for img.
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

    /// Makes this image a converted copy of an image of another pixel type, as
    /// assign(img.data, img.width, img.height, img.depth, img.dim).
    /// @tparam t the source's pixel type
    /// @param img the image to convert
    /// @return this image
    template <typename t> Vexa& assign(const Vexa<t>& img) {
        return assign(img.data, img.width, img.height, img.depth, img.dim);
    }

    // ---- Value operations ------------------------------------------------------------------

    /// Sets every element to value.
    /// @param value the new value of every element
    /// @return this image
    Vexa& fill(const T& value) {
        if (is_empty()) return *this;
        const unsigned int n = size();
        if (value == T(0)) std::memset((void*)data, 0, (std::size_t)n * sizeof(T));
        else for (T* p = data + n; p > data;) *(--p) = value;
        return *this;
    }

    /// Adds uniform noise in [-sigma, sigma] to every value, clamped to the range of
    /// vexa::type<T> and stored by truncation toward zero. Seeds the generator first
    /// (vexa::srand()).
    /// @param sigma the amplitude, in pixel values
    /// @return this image
    Vexa& noise(double sigma);

    /// Rescales all values linearly so that the smallest becomes lo and the largest hi, computed
    /// in double and stored by truncation toward zero. A constant image becomes 0.
    /// @param lo the new smallest value
    /// @param hi the new largest value
    /// @return this image
    Vexa& normalize(const T& lo, const T& hi);

    /// A new owned one-column, four-row image (1 x 4 x 1 x 1) holding a0..a3 from top to bottom.
    /// Uses a function-static image: call it from the application thread only.
    /// @param a0 the value of row 0
    /// @param a1 the value of row 1
    /// @param a2 the value of row 2
    /// @param a3 the value of row 3
    /// @return the new image
    static Vexa vector(const T& a0, const T& a1, const T& a2, const T& a3) {
        static Vexa r(1, 4, 1, 1);
        r.data[0] = a0; r.data[1] = a1; r.data[2] = a2; r.data[3] = a3;
        return Vexa(r);
    }

    /// A shared view of channels first..last: width x height x depth x (last - first + 1),
    /// starting at channel first's plane.
    /// @param first the first channel of the view
    /// @param last the last channel of the view (at least first, below dim)
    /// @return the view, valid while this image keeps its buffer
    /// @throws VexaArgumentException "Vexa<%s>::get_shared_channels() : Cannot return a shared-memory subset
    ///         (0->%u,0->%u,0->%u,%u->%u) from a (%u,%u,%u,%u) image." when the image is empty or the
    ///         channels are not a range of its channels.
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

    /// A resized copy: a new owned image of the requested size computed from this one, which is
    /// only read (it may be a view). Sizes that come out 0 after the percentage rule are raised to
    /// 1; an unchanged size gives a copy; an empty instance gives a result filled with 0. The
    /// floating methods (2, 3, 5) compute in single precision and store by truncation toward
    /// zero. Methods 2 and 3 run one pass per axis that changes, each stored in the pixel type,
    /// in the order x, y, z, channel; when a stage of that order would hold more than
    /// 4294967295 values (an axis grown before another shrinks), the axes that shrink go first,
    /// so that every result an image can hold is made.
    /// @param new_width the new width: a size in pixels, -p for p percent of the current width
    ///        (truncated; -100 keeps it), 0 for an empty result
    /// @param new_height the new height, by the same rule
    /// @param new_depth the new depth, by the same rule
    /// @param new_dim the new number of channels, by the same rule
    /// @param interpolation (vexa::interpolation) -1 raw (the buffer re-wrapped in storage
    ///        order, zero-padded or cut), 0 none (the image pasted unscaled, the rest filled by
    ///        the border condition), 1 nearest neighbour, 2 moving average, 3 linear, 4 grid
    ///        (values scattered onto zeros), 5 bicubic in x and y (nearest in z and channel)
    /// @param border_condition (vexa::border) for method 0: 1 repeats the nearest border value,
    ///        2 tiles the image periodically (always centred), any other value fills with 0; for
    ///        methods 3 and 5: 0 reads zeros outside the image, any other value repeats the
    ///        border value, and a negative value also aligns the corners of an axis that grows
    /// @param center for method 0 with border conditions other than 2: whether the image is
    ///        centred in the result instead of placed at its origin
    /// @return the new image (empty when a size argument is 0)
    /// @throws VexaArgumentException "Vexa<%s>::resize() : Invalid interpolation method : %d specified."
    ///         when interpolation is outside -1..5 (only tested once the size is known to change
    ///         and the instance is not empty).
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Image size (%u,%u,%u,%u) exceeds 4294967295 elements."
    ///         when the result would be that large.
    Vexa get_resize(int new_width, int new_height = -100, int new_depth = -100, int new_dim = -100,
                    int interpolation = 1, int border_condition = -1, bool center = false) const;

    /// Resizes this image in place, as get_resize() does, except that a size that comes out 0
    /// after the percentage rule empties the image, and a raw resize (-1) to the same element
    /// count only relabels the dimensions. The image changes only once the new values exist, so
    /// a failure leaves it as it was; a shared image receives the new values in its viewed buffer.
    /// @param new_width the new width: a size in pixels, -p for p percent of the current width
    ///        (truncated; -100 keeps it), 0 for an empty result
    /// @param new_height the new height, by the same rule
    /// @param new_depth the new depth, by the same rule
    /// @param new_dim the new number of channels, by the same rule
    /// @param interpolation (vexa::interpolation) -1 raw (the buffer re-wrapped in storage
    ///        order, zero-padded or cut), 0 none (the image pasted unscaled, the rest filled by
    ///        the border condition), 1 nearest neighbour, 2 moving average, 3 linear, 4 grid
    ///        (values scattered onto zeros), 5 bicubic in x and y (nearest in z and channel)
    /// @param border_condition (vexa::border) for method 0: 1 repeats the nearest border value,
    ///        2 tiles the image periodically (always centred), any other value fills with 0; for
    ///        methods 3 and 5: 0 reads zeros outside the image, any other value repeats the
    ///        border value, and a negative value also aligns the corners of an axis that grows
    /// @param center for method 0 with border conditions other than 2: whether the image is
    ///        centred in the result instead of placed at its origin
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::resize() : Invalid interpolation method : %d specified."
    ///         when interpolation is outside -1..5 (only tested once the size is known to change
    ///         and the instance is not empty).
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Image size (%u,%u,%u,%u) exceeds 4294967295 elements."
    ///         when the result would be that large.
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Cannot assign image (%u,%u,%u,%u) to shared
    ///         instance image (%u,%u,%u,%u,%p)." when this image is a view too small for the result.
    Vexa& resize(int new_width, int new_height = -100, int new_depth = -100, int new_dim = -100,
                 int interpolation = 1, int border_condition = -1, bool center = false);

    /// The bicubic interpolation at a non-integer position of one slice and channel, with the
    /// position clamped to the image; the result is clamped to the 16 values it is computed from.
    /// @param fx column position, in pixels
    /// @param fy row position, in pixels
    /// @param z slice, in [0, depth) (not checked)
    /// @param v channel, in [0, dim) (not checked)
    /// @return the interpolated value
    float cubic_pix2d(float fx, float fy, int z = 0, int v = 0) const;

    /// The bicubic interpolation at a non-integer position of one slice and channel, with the
    /// neighbours outside the image in x or y read as out_value; the result is clamped to the 16
    /// values it is computed from.
    /// @param fx column position, in pixels
    /// @param fy row position, in pixels
    /// @param z slice, in [0, depth) (not checked)
    /// @param v channel, in [0, dim) (not checked)
    /// @param out_value the value of every pixel outside the image
    /// @return the interpolated value
    float cubic_pix2d(float fx, float fy, int z, int v, T out_value) const;




    // ---- Volume projections and palettes (defined in vexa/transform/projections.h, palette.h)

    /// The three orthogonal cuts of a volume through one point, laid out in an L in one 2-D image
    /// with the instance's channels: the XY slice at cut_z at the top left, the ZY plane at cut_x
    /// to its right (z running right), the XZ plane at cut_y below it (z running down), and 0 in
    /// the corner. Each view is scaled to its size by nearest neighbour. Cut coordinates beyond
    /// the volume are clamped to its last index.
    /// @param cut_x column of the ZY cut
    /// @param cut_y row of the XZ cut
    /// @param cut_z slice of the XY cut
    /// @param size_x x extent of the XY and XZ views: pixels, -p for p percent of the width,
    ///        0 to leave those views out
    /// @param size_y y extent of the XY and ZY views, by the same rule
    /// @param size_z z extent of the ZY view (its width) and the XZ view (its height), by the same rule
    /// @return the new image (empty for an empty instance)
    Vexa get_projections2d(unsigned int cut_x, unsigned int cut_y, unsigned int cut_z, int size_x = -100,
                           int size_y = -100, int size_z = -100) const;

    /// Reduces an RGB image to a palette: every pixel, its components clamped to [0, 255], takes
    /// the nearest palette entry (squared distance, the lower index on a tie) or, with an empty
    /// palette, the lower corner of its 3-3-2 bit cell (index 32r + 4g + b, as in
    /// get_default_LUT8()). Each slice is processed on its own.
    /// @param palette N x 1 x 1 x 3 entries (red, green, blue planes), or an empty image for the
    ///        fixed 3-3-2 cells
    /// @param dithering whether the quantization error is diffused to the neighbours
    ///        (Floyd-Steinberg)
    /// @param indexing true for a one-channel result of palette indices, false for a
    ///        three-channel result of the chosen colours
    /// @return the new image, of the instance's width, height and depth (empty for an empty instance)
    /// @throws VexaInstanceException "Vexa<%s>::RGBtoLUT() : Input image dimension is dim=%u, should be a (R,G,B) image."
    ///         when the instance does not have 3 channels.
    /// @throws VexaArgumentException "Vexa<%s>::RGBtoLUT() : Given palette dimension is dim=%u, should be a (R,G,B) palette"
    ///         when the palette is not empty and does not have 3 channels.
    Vexa get_RGBtoLUT(const Vexa& palette, bool dithering = true, bool indexing = false) const;

    /// The built-in 256-colour palette, 1 x 256 x 1 x 3 (one column): entry k = 32r + 4g + b
    /// (r, g in 0..7, b in 0..3) holds the centre of that 3-3-2 cell, (16 + 32r, 16 + 32g,
    /// 32 + 64b). Built once, on the first call.
    /// @return a copy of the palette
    static Vexa get_default_LUT8();


    // ---- Sprite drawing (defined in vexa/draw/sprite.h) -------------------------------------

    /// Draws an image into this one at an offset, clipped to this image along all four axes. At
    /// opacity 1 or more the values are copied bit-exact; below, each value becomes
    /// dst * (1 - max(opacity, 0)) + |opacity| * src, computed in double and truncated toward zero
    /// (blending between 0 and 1, adding below 0). A sprite that shares memory with this image is
    /// copied first. An empty instance draws nothing.
    /// @param sprite the image drawn
    /// @param x0 column of the sprite's first column in this image (may be negative)
    /// @param y0 row of the sprite's first row
    /// @param z0 slice of the sprite's first slice
    /// @param c0 channel of the sprite's first channel
    /// @param opacity 1 or more replaces, between 0 and 1 blends, below 0 adds
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::draw_image() : Specified sprite image (%u,%u,%u,%u,%p) is empty."
    ///         when the sprite is empty and this image is not.
    Vexa& draw_image(const Vexa& sprite, int x0 = 0, int y0 = 0, int z0 = 0, int c0 = 0, float opacity = 1);

    /// Draws an image through a mask, clipped as the plain form is: with m = opacity * the mask's
    /// first-channel value at the pixel, each value becomes ((mask_max - max(m, 0)) * dst + |m| *
    /// src) / mask_max, computed in double and truncated toward zero. So a mask value of mask_max
    /// (at opacity 1) copies the sprite and 0 keeps this image. The mask is walked with the
    /// sprite; its first channel weights every channel of the sprite. A sprite or mask that shares
    /// memory with this image is copied first. An empty instance draws nothing.
    /// @tparam S the sprite's pixel type
    /// @tparam M the mask's pixel type
    /// @param sprite the image drawn
    /// @param mask the weights, of the sprite's width, height and depth (any number of channels)
    /// @param x0 column of the sprite's first column in this image (may be negative)
    /// @param y0 row of the sprite's first row
    /// @param z0 slice of the sprite's first slice
    /// @param c0 channel of the sprite's first channel
    /// @param mask_max the mask value that means full weight (1 for glyph masks, 255 for 8-bit masks)
    /// @param opacity a factor on every mask value; below 0 the draw adds
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::draw_image() : Specified sprite image (%u,%u,%u,%u,%p) is empty."
    ///         when the sprite is empty.
    /// @throws VexaArgumentException "Vexa<%s>::draw_image() : Specified mask image (%u,%u,%u,%u,%p) is empty."
    ///         when the mask is empty.
    /// @throws VexaArgumentException "Vexa<%s>::draw_image() : Mask dimension is (%u,%u,%u,%u), while sprite is (%u,%u,%u,%u)"
    ///         when the mask's width, height or depth differs from the sprite's.
    template <typename S, typename M>
    Vexa& draw_image(const Vexa<S>& sprite, const Vexa<M>& mask, int x0 = 0, int y0 = 0, int z0 = 0, int c0 = 0,
                     float mask_max = 1, float opacity = 1);


    // ---- Shapes and text (defined in vexa/draw/shapes.h and vexa/draw/text.h) ---------------

    /// The span filler under the shapes: fills columns x0..x1 of row y (slice 0) in every channel
    /// with color, clipped to the image's columns, or with init primes the span state of a shape
    /// (its opacity and this image's plane size) and draws nothing. The state is process-wide:
    /// prime it once per shape, then issue spans. A row outside the image draws nothing.
    /// @param x0 first column of the span
    /// @param x1 last column of the span (included)
    /// @param y row of the span
    /// @param color one value per channel (nothing is drawn when null)
    /// @param opacity with init, the opacity of the shape's spans; otherwise 1 or more replaces
    ///        and anything else blends with the primed coefficients
    /// @param brightness 1 keeps the colour, above 1 brightens it toward the type's largest
    ///        value, below 1 darkens it toward 0
    /// @param init true to prime the state, false to draw the span
    /// @return this image
    Vexa& _draw_scanline(int x0, int x1, int y, const T* color, float opacity = 1, float brightness = 1,
                         bool init = false);

    /// A filled disc in slice 0 (midpoint circle), each row one span, so a translucent disc blends
    /// every pixel once; clipped to the image.
    /// @param x0 column of the centre
    /// @param y0 row of the centre
    /// @param radius radius in pixels: 0 is one pixel, a negative radius draws nothing
    /// @param color one value per channel
    /// @param opacity 1 or more replaces, between 0 and 1 blends, below 0 adds
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::draw_circle : Specified color is (null)." when color is
    ///         null and this image is not empty.
    Vexa& draw_circle(int x0, int y0, int radius, const T* color, float opacity = 1);

    /// A straight line in slice 0, both ends included, clipped to the image, plotted where the
    /// dash pattern has its current bit set. The pattern is read from its highest bit down, one
    /// bit per point; its position carries on from the previous line (so a dotted rectangle keeps
    /// its rhythm around the corners) unless init_hatch restarts it.
    /// @param x0 column of the first end
    /// @param y0 row of the first end
    /// @param x1 column of the second end
    /// @param y1 row of the second end
    /// @param color one value per channel
    /// @param opacity 1 or more replaces, between 0 and 1 blends, below 0 adds
    /// @param pattern 32-bit dash pattern: 0xFFFFFFFF is solid, 0xAAAAAAAA every other point
    /// @param init_hatch whether the pattern restarts at its highest bit
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::draw_line() : Specified color is (null)" when color is
    ///         null and this image is not empty.
    Vexa& draw_line(int x0, int y0, int x1, int y1, const T* color, float opacity = 1,
                    unsigned int pattern = 0xFFFFFFFFU, bool init_hatch = true);

    /// Writes a text with a font list (VexaList::get_font()): the top-left corner of its first
    /// line at (x0, y0), glyph ink in the foreground colour, the rest of each cell in the
    /// background colour or, without one, left as it was (with a font of 512 images; a smaller
    /// font paints whole cells). A tab advances four space widths, a line feed starts a new line
    /// of the space's height; codes the font has no image for are skipped. An empty image is
    /// first sized to the text, (x0 + widest line) x (y0 + total height) x 1 x the space's
    /// channels, of at most 2^24 pixels, filled with 0 or the background; a non-empty one clips
    /// the text. An ink pixel of channel k takes the glyph value times foreground[k] in the pixel
    /// type: integer products keep their low bits (modulo 2^8 or 2^32, for int as two's
    /// complement), so the built-in fonts' values 0 and 1 give the foreground itself.
    /// @param text a NUL-terminated string of 8-bit codes
    /// @param x0 column of the first line's left edge
    /// @param y0 row of the first line's top edge
    /// @param foreground one value per channel for the ink, or null to keep the glyph values
    /// @param background one value per channel for the cells, or null for none
    /// @param font glyphs of codes 0-255, then their one-channel masks
    /// @param opacity 1 or more replaces, between 0 and 1 blends, below 0 adds
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::draw_text() : Specified input string is (null)." when
    ///         text is null.
    /// @throws VexaArgumentException "Vexa<%s>::draw_text() : Specified font (%u,%p) is empty." when the
    ///         font has no images.
    /// @throws VexaArgumentException "Vexa<%s>::draw_text() : Image size %ux%u for the text at (%d,%d) exceeds the limit of %llu pixels."
    ///         when an empty image would be sized above 2^24 pixels.
    /// @throws VexaArgumentException "Vexa<%s>::draw_text() : Mask (%u,%u,%u,%u) of character %u does not match its glyph (%u,%u,%u,%u)."
    ///         when a drawn glyph's mask is empty or of another width, height or depth.
    Vexa& draw_text(const char* text, int x0, int y0, const T* foreground, const T* background,
                    const VexaList<T>& font, float opacity = 1);

    // ---- Regions, mirrors and rotations (defined in vexa/transform/geometry.h); arithmetic
    // (vexa/image/arithmetic.h); statistics (vexa/image/statistics.h); rectangles, polygons,
    // ellipses and thick lines (vexa/draw/figures.h) -------------------------------------------

    /// The region between two corners, in every slice and channel: a new image of
    /// (|x1 - x0| + 1) x (|y1 - y0| + 1) x depth x dim whose pixel (x, y) is this image's pixel
    /// (min(x0, x1) + x, min(y0, y1) + y). The corners are included and may come in any order and
    /// lie anywhere; positions outside the image read under the border rule. A region inside the
    /// image is a copy of its rows.
    /// @param x0 column of one corner
    /// @param y0 row of one corner
    /// @param x1 column of the opposite corner
    /// @param y1 row of the opposite corner
    /// @param border_condition (vexa::border) what positions outside the image read: 0 zero,
    ///        1 the nearest edge value (repeat), 2 the image repeated (periodic), 3 the image
    ///        reflected with its edge value repeated (mirror)
    /// @return the new image (empty for an empty instance)
    /// @throws VexaArgumentException "Vexa<%s>::crop() : Invalid border condition : %d specified."
    ///         when border_condition is not 0..3.
    /// @throws VexaArgumentException "Vexa<%s>::crop() : Region of (%lld,%lld,%lld,%lld) values from
    ///         (%lld,%lld,%lld,%lld) exceeds 4294967295 elements." when the region is that large
    ///         (-1 for an axis of more than 2^32 - 1 values), before anything is allocated.
    Vexa get_crop(int x0, int y0, int x1, int y1, int border_condition = 0) const;

    /// The region between two corners along all four axes: as the two-corner form, with slices
    /// min(z0, z1)..max(z0, z1) and channels min(c0, c1)..max(c0, c1), read under the same
    /// border rule outside the image.
    /// @param x0 column of one corner
    /// @param y0 row of one corner
    /// @param z0 slice of one corner
    /// @param c0 channel of one corner
    /// @param x1 column of the opposite corner
    /// @param y1 row of the opposite corner
    /// @param z1 slice of the opposite corner
    /// @param c1 channel of the opposite corner
    /// @param border_condition (vexa::border) 0 zero, 1 repeat, 2 periodic, 3 mirror
    /// @return the new image (empty for an empty instance)
    /// @throws VexaArgumentException as the two-corner form.
    Vexa get_crop(int x0, int y0, int z0, int c0, int x1, int y1, int z1, int c1, int border_condition = 0) const;

    /// Crops this image in place to a region, as get_crop(x0, y0, x1, y1, border_condition). A
    /// shared image receives the region in its viewed buffer (and refuses a larger one).
    /// @param x0 column of one corner
    /// @param y0 row of one corner
    /// @param x1 column of the opposite corner
    /// @param y1 row of the opposite corner
    /// @param border_condition (vexa::border) 0 zero, 1 repeat, 2 periodic, 3 mirror
    /// @return this image
    /// @throws VexaArgumentException as get_crop(), and as assign() for a view too small for the region.
    Vexa& crop(int x0, int y0, int x1, int y1, int border_condition = 0);

    /// Crops this image in place along all four axes, as the four-axis get_crop().
    /// @param x0 column of one corner
    /// @param y0 row of one corner
    /// @param z0 slice of one corner
    /// @param c0 channel of one corner
    /// @param x1 column of the opposite corner
    /// @param y1 row of the opposite corner
    /// @param z1 slice of the opposite corner
    /// @param c1 channel of the opposite corner
    /// @param border_condition (vexa::border) 0 zero, 1 repeat, 2 periodic, 3 mirror
    /// @return this image
    /// @throws VexaArgumentException as get_crop(), and as assign() for a view too small for the region.
    Vexa& crop(int x0, int y0, int z0, int c0, int x1, int y1, int z1, int c1, int border_condition = 0);

    /// A mirrored copy: the order of the values along one axis reversed ('x': each row read right
    /// to left; 'y': the rows upside down; 'z': the slices; 'c': the channels).
    /// @param axis 'x', 'y', 'z' or 'c'
    /// @return the new image (empty for an empty instance)
    /// @throws VexaArgumentException "Vexa<%s>::mirror() : Invalid axis '%c' specified (should be 'x',
    ///         'y', 'z' or 'c')." for any other axis.
    Vexa get_mirror(char axis) const;

    /// Mirrors this image in place along one axis, as get_mirror(); no buffer is allocated.
    /// @param axis 'x', 'y', 'z' or 'c'
    /// @return this image
    /// @throws VexaArgumentException as get_mirror().
    Vexa& mirror(char axis);

    /// The transposed image: height x width x depth x dim with pixel (x, y) = this image's (y, x),
    /// in every slice and channel.
    /// @return the new image (empty for an empty instance)
    Vexa get_transpose() const;

    /// Transposes this image in place, as get_transpose().
    /// @return this image
    Vexa& transpose();

    /// A rotated copy: every slice and channel turned by an angle clockwise on the screen (y
    /// pointing down) about the image centre, into the smallest image that holds the whole turned
    /// image, ceil(w |cos| + h |sin|) x ceil(w |sin| + h |cos|) (less a tolerance of 1e-9 for the
    /// roundings of the sine and cosine). A multiple of 90 degrees, of any sign, is an exact
    /// permutation of the values whatever the interpolation (a quarter turn gives h x w). Any
    /// other angle maps the result's pixel (X, Y), at (dx, dy) from the result's centre
    /// ((W - 1) / 2, (H - 1) / 2), to the source position ((w - 1) / 2 + dx cos + dy sin,
    /// (h - 1) / 2 - dx sin + dy cos), computed in double, and interpolates there: nearest reads
    /// the pixel at floor(position + 1/2); linear weighs the 2 x 2 neighbours by 1 - f and f
    /// (f the fraction, in float) along x, then y; cubic blends the 4 x 4 neighbours as the
    /// resize's bicubic method does and clamps the result to their range. Results are stored
    /// saturated and truncated toward zero. Positions outside the image read under the border rule.
    /// @param angle the angle in degrees, clockwise
    /// @param interpolation (vexa::interpolation) 1 nearest, 3 linear, 5 cubic
    /// @param border_condition (vexa::border) 0 zero, 1 repeat, 2 periodic, 3 mirror
    /// @return the new image (empty for an empty instance)
    /// @throws VexaArgumentException "Vexa<%s>::rotate() : Invalid angle : %g specified." when the angle
    ///         is NaN or infinite.
    /// @throws VexaArgumentException "Vexa<%s>::rotate() : Invalid interpolation method : %d specified."
    ///         for a method other than 1, 3 and 5.
    /// @throws VexaArgumentException "Vexa<%s>::rotate() : Invalid border condition : %d specified."
    ///         when border_condition is not 0..3.
    Vexa get_rotate(float angle, int interpolation = 3, int border_condition = 0) const;

    /// Rotates this image in place, as get_rotate().
    /// @param angle the angle in degrees, clockwise
    /// @param interpolation (vexa::interpolation) 1 nearest, 3 linear, 5 cubic
    /// @param border_condition (vexa::border) 0 zero, 1 repeat, 2 periodic, 3 mirror
    /// @return this image
    /// @throws VexaArgumentException as get_rotate(), and as assign() for a view too small for the result.
    Vexa& rotate(float angle, int interpolation = 3, int border_condition = 0);

    /// Adds a value to every element. Every arithmetic operator computes a op b in double and
    /// stores the result into T: integer types truncate toward zero and saturate to their range
    /// (unsigned char: 200 + 100 = 255, 10 - 20 = 0, 7 * 0.5 = 3); float and double keep their
    /// IEEE results (infinities, NaN). Division by zero is defined for integer types: the type's
    /// largest value for a positive dividend, its lowest for a negative one, 0 for 0. An empty
    /// instance is left as it is.
    /// @param value the value added
    /// @return this image
    Vexa& operator+=(double value);
    /// Subtracts a value from every element (rules of operator+=(double)).
    /// @param value the value subtracted
    /// @return this image
    Vexa& operator-=(double value);
    /// Multiplies every element by a value (rules of operator+=(double)).
    /// @param value the factor
    /// @return this image
    Vexa& operator*=(double value);
    /// Divides every element by a value (rules of operator+=(double), division by zero included).
    /// @param value the divisor
    /// @return this image
    Vexa& operator/=(double value);
    /// Adds an image of the same dimensions, element by element (rules of operator+=(double)).
    /// @param img the image added; it may be this image
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::operator+=() : Instance image (%u,%u,%u,%u,%p) and argument
    ///         image (%u,%u,%u,%u,%p) have different dimensions." (each operator names itself) when the
    ///         instance is not empty and the dimensions differ.
    Vexa& operator+=(const Vexa& img);
    /// Subtracts an image of the same dimensions, element by element.
    /// @param img the image subtracted
    /// @return this image
    /// @throws VexaArgumentException as operator+=(const Vexa&).
    Vexa& operator-=(const Vexa& img);
    /// Multiplies by an image of the same dimensions, element by element.
    /// @param img the factors
    /// @return this image
    /// @throws VexaArgumentException as operator+=(const Vexa&).
    Vexa& operator*=(const Vexa& img);
    /// Divides by an image of the same dimensions, element by element (division by zero as in
    /// operator/=(double)).
    /// @param img the divisors
    /// @return this image
    /// @throws VexaArgumentException as operator+=(const Vexa&).
    Vexa& operator/=(const Vexa& img);
    /// A new image: every element plus a value (rules of operator+=(double)).
    /// @param value the value added
    /// @return the new image (empty for an empty instance)
    Vexa operator+(double value) const;
    /// A new image: every element minus a value.
    /// @param value the value subtracted
    /// @return the new image (empty for an empty instance)
    Vexa operator-(double value) const;
    /// A new image: every element times a value.
    /// @param value the factor
    /// @return the new image (empty for an empty instance)
    Vexa operator*(double value) const;
    /// A new image: every element divided by a value.
    /// @param value the divisor
    /// @return the new image (empty for an empty instance)
    Vexa operator/(double value) const;
    /// A new image: the element-by-element sum with an image of the same dimensions.
    /// @param img the image added
    /// @return the new image (empty for an empty instance)
    /// @throws VexaArgumentException as operator+=(const Vexa&), naming operator+=.
    Vexa operator+(const Vexa& img) const;
    /// A new image: the element-by-element difference with an image of the same dimensions.
    /// @param img the image subtracted
    /// @return the new image (empty for an empty instance)
    /// @throws VexaArgumentException as operator+=(const Vexa&), naming operator-=.
    Vexa operator-(const Vexa& img) const;
    /// A new image: the element-by-element product with an image of the same dimensions.
    /// @param img the factors
    /// @return the new image (empty for an empty instance)
    /// @throws VexaArgumentException as operator+=(const Vexa&), naming operator*=.
    Vexa operator*(const Vexa& img) const;
    /// A new image: the element-by-element quotient by an image of the same dimensions.
    /// @param img the divisors
    /// @return the new image (empty for an empty instance)
    /// @throws VexaArgumentException as operator+=(const Vexa&), naming operator/=.
    Vexa operator/(const Vexa& img) const;

    /// Clamps every element into [lo, hi]: values below lo become lo, values above hi become hi
    /// (a float NaN stays NaN).
    /// @param lo the lowest value kept
    /// @param hi the highest value kept
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::cut() : Invalid range [%g,%g] specified." when hi < lo
    ///         and the instance is not empty.
    Vexa& cut(const T& lo, const T& hi);
    /// A clamped copy, as cut().
    /// @param lo the lowest value kept
    /// @param hi the highest value kept
    /// @return the new image (empty for an empty instance)
    /// @throws VexaArgumentException as cut().
    Vexa get_cut(const T& lo, const T& hi) const;

    /// The smallest value (NaN values are passed over; an image of NaN alone gives NaN).
    /// @return the value
    /// @throws VexaInstanceException "Vexa<%s>::min() : Empty instance." for an empty image.
    T min() const;
    /// The largest value (NaN values are passed over).
    /// @return the value
    /// @throws VexaInstanceException "Vexa<%s>::max() : Empty instance." for an empty image.
    T max() const;
    /// The smallest value and the position of its first occurrence in storage order.
    /// @param[out] x its column
    /// @param[out] y its row
    /// @param[out] z its slice
    /// @param[out] c its channel
    /// @return the value
    /// @throws VexaInstanceException "Vexa<%s>::min_at() : Empty instance." for an empty image.
    T min_at(unsigned int& x, unsigned int& y, unsigned int& z, unsigned int& c) const;
    /// The largest value and the position of its first occurrence in storage order.
    /// @param[out] x its column
    /// @param[out] y its row
    /// @param[out] z its slice
    /// @param[out] c its channel
    /// @return the value
    /// @throws VexaInstanceException "Vexa<%s>::max_at() : Empty instance." for an empty image.
    T max_at(unsigned int& x, unsigned int& y, unsigned int& z, unsigned int& c) const;
    /// The sum of all elements in double: exact then rounded once for integer types, a
    /// compensated sum for float and double (error about one rounding of the result).
    /// @return the sum (0 for an empty image)
    double sum() const;
    /// The mean of all elements, sum() / size().
    /// @return the mean
    /// @throws VexaInstanceException "Vexa<%s>::mean() : Empty instance." for an empty image.
    double mean() const;
    /// The population variance of all elements, (1 / n) sum (v - mean)^2, in double with
    /// compensated sums (the divisor is n, as a standard deviation of all pixels uses). Float and
    /// double images read the values once, in groups of 4096 whose squares about their own mean
    /// and whose means' distances from the whole mean are added in group order (the exact
    /// definition is at the head of vexa/image/statistics.h); integer images take the squared
    /// distances from the mean of their exact sum.
    /// @param[out] mean_value where to store the mean as well, or null
    /// @return the variance
    /// @throws VexaInstanceException "Vexa<%s>::variance() : Empty instance." for an empty image.
    double variance(double* mean_value = nullptr) const;

    /// The histogram of the values in [lo, hi] (all slices and channels together; values outside
    /// are not counted): `levels` bins, value v in bin floor((v - lo) * levels / (hi - lo)) in
    /// double, hi in the last bin, every value in bin 0 when lo = hi. For unsigned char with 256
    /// levels over 0..255, bin k counts the value k. (For double images whose product
    /// (v - lo) * levels would overflow, the ratio of the halves (v/2 - lo/2) / (hi/2 - lo/2) is
    /// formed first.)
    /// @param levels the number of bins
    /// @param lo the lowest value counted
    /// @param hi the highest value counted
    /// @return levels x 1 x 1 x 1 counts (all 0 for an empty instance)
    /// @throws VexaArgumentException "Vexa<%s>::get_histogram() : Invalid number of levels : 0 specified."
    /// @throws VexaArgumentException "Vexa<%s>::get_histogram() : Invalid range [%g,%g] specified." when
    ///         hi < lo (or one is NaN).
    Vexa<unsigned int> get_histogram(unsigned int levels, const T& lo, const T& hi) const;
    /// Equalises the histogram of the values in [lo, hi]: with cdf(v) the count of values in the
    /// bins up to v's (bins of get_histogram()) and N the count of all values in [lo, hi], every
    /// such v becomes lo + (hi - lo) * cdf(v) / N in double, stored as arithmetic results are;
    /// values outside [lo, hi] are left as they are.
    /// @param levels the number of bins
    /// @param lo the lowest value equalised
    /// @param hi the highest value equalised
    /// @return this image
    /// @throws VexaArgumentException as get_histogram(), naming equalize.
    Vexa& equalize(unsigned int levels, const T& lo, const T& hi);
    /// An equalised copy, as equalize().
    /// @param levels the number of bins
    /// @param lo the lowest value equalised
    /// @param hi the highest value equalised
    /// @return the new image (empty for an empty instance)
    /// @throws VexaArgumentException as equalize().
    Vexa get_equalize(unsigned int levels, const T& lo, const T& hi) const;

    /// A filled rectangle in slice 0, both corners included, in any order; clipped to the image.
    /// @param x0 column of one corner
    /// @param y0 row of one corner
    /// @param x1 column of the opposite corner
    /// @param y1 row of the opposite corner
    /// @param color one value per channel
    /// @param opacity 1 or more replaces, between 0 and 1 blends, below 0 adds
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::draw_rectangle() : Specified color is (null)." when color
    ///         is null and this image is not empty.
    Vexa& draw_rectangle(int x0, int y0, int x1, int y1, const T* color, float opacity = 1);
    /// The outline of a rectangle in slice 0, both corners included: its four edges drawn as
    /// draw_line() draws them, clockwise from the top-left corner, the dash pattern restarting at
    /// the first edge and running on around the corners; no pixel is drawn twice.
    /// @param x0 column of one corner
    /// @param y0 row of one corner
    /// @param x1 column of the opposite corner
    /// @param y1 row of the opposite corner
    /// @param color one value per channel
    /// @param opacity 1 or more replaces, between 0 and 1 blends, below 0 adds
    /// @param pattern 32-bit dash pattern of draw_line(): 0xFFFFFFFF is solid
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::draw_rectangle() : Specified color is (null)." when color
    ///         is null and this image is not empty.
    Vexa& draw_rectangle(int x0, int y0, int x1, int y1, const T* color, float opacity, unsigned int pattern);
    /// A filled polygon in slice 0, by the even-odd rule: pixel (x, y) is drawn when a ray from it
    /// toward +x crosses the edges an odd number of times. A pixel exactly on an edge belongs to
    /// the polygon when the edge is a left or top one, and not when it is a right or bottom one,
    /// so polygons sharing an edge cover each pixel once (a square with corners (0, 0) and (9, 9)
    /// fills columns and rows 0..8). The crossings are computed exactly in integers.
    /// @param points count (x, y) pairs: x0, y0, x1, y1, ...; the last point joins the first
    /// @param count the number of points (fewer than 3 draw nothing)
    /// @param color one value per channel
    /// @param opacity 1 or more replaces, between 0 and 1 blends, below 0 adds
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::draw_polygon() : Specified points are (null)." when
    ///         points is null and count is not 0.
    /// @throws VexaArgumentException "Vexa<%s>::draw_polygon() : Specified color is (null)."
    Vexa& draw_polygon(const int* points, unsigned int count, const T* color, float opacity = 1);
    /// A filled ellipse in slice 0: the pixels (x, y) with (u / rx)^2 + (v / ry)^2 <= 1, where
    /// u = dx cos a + dy sin a, v = -dx sin a + dy cos a and (dx, dy) = (x - x0, y - y0), so the
    /// radius_x axis is turned by the angle clockwise on the screen. The bounds of each row are
    /// computed in double. Radii below 0.5 are taken as 0.5 (radii 0 draw the centre pixel).
    /// @param x0 column of the centre
    /// @param y0 row of the centre
    /// @param radius_x radius along the ellipse's first axis, in pixels (negative: nothing drawn)
    /// @param radius_y radius along its second axis (negative: nothing drawn)
    /// @param angle the turn of the first axis from +x, in degrees, clockwise
    /// @param color one value per channel
    /// @param opacity 1 or more replaces, between 0 and 1 blends, below 0 adds
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::draw_ellipse() : Invalid radius : %g specified." or
    ///         "... Invalid angle : %g specified." for a NaN or infinite value.
    /// @throws VexaArgumentException "Vexa<%s>::draw_ellipse() : Specified color is (null)."
    Vexa& draw_ellipse(int x0, int y0, float radius_x, float radius_y, float angle, const T* color, float opacity = 1);
    /// The outline of an ellipse in slice 0: the pixels of the filled ellipse of the same
    /// arguments (as the filled form draws it, row bounds included) that have a pixel above,
    /// below, left or right of them outside it. Each pixel is drawn once, so a blend is even;
    /// the outline is a closed ring whose pixels touch by a side or a corner.
    /// @param x0 column of the centre
    /// @param y0 row of the centre
    /// @param radius_x radius along the ellipse's first axis, in pixels (negative: nothing drawn)
    /// @param radius_y radius along its second axis (negative: nothing drawn)
    /// @param angle the turn of the first axis from +x, in degrees, clockwise
    /// @param color one value per channel
    /// @param opacity 1 or more replaces, between 0 and 1 blends, below 0 adds
    /// @param outline true for the outline; false draws the filled ellipse
    /// @return this image
    /// @throws VexaArgumentException as the filled form.
    Vexa& draw_ellipse(int x0, int y0, float radius_x, float radius_y, float angle, const T* color, float opacity,
                       bool outline);
    /// A thick polyline in slice 0: the union of the thick segments between consecutive points
    /// (each as draw_line() with a thickness draws it, flat ends through its end points) and of
    /// discs of diameter thickness (the filled ellipse of radii thickness / 2) at the inner points
    /// and at the points of zero-length segments, so the joins are round; each pixel of the union
    /// is drawn once, so a blend is even. One point draws its disc; a thickness of 1 or less draws
    /// the one-pixel lines of draw_line() one after the other (a shared point is drawn by both).
    /// @param points count (x, y) pairs: x0, y0, x1, y1, ...; the last point does not join the first
    /// @param count the number of points (0 draws nothing)
    /// @param thickness width in pixels (negative: nothing drawn)
    /// @param color one value per channel
    /// @param opacity 1 or more replaces, between 0 and 1 blends, below 0 adds
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::draw_polyline() : Invalid thickness : %g specified." for a
    ///         NaN or infinite thickness.
    /// @throws VexaArgumentException "Vexa<%s>::draw_polyline() : Specified points are (null)." when
    ///         points is null and count is not 0.
    /// @throws VexaArgumentException "Vexa<%s>::draw_polyline() : Specified color is (null)."
    Vexa& draw_polyline(const int* points, unsigned int count, float thickness, const T* color, float opacity = 1);
    /// A line with a thickness in slice 0: the pixels whose distance from the segment's line is at
    /// most thickness / 2 and whose projection falls on the segment (flat ends through the end
    /// points). A thickness of 1 or less draws the one-pixel line of draw_line(); a segment of one
    /// point draws a disc of diameter thickness.
    /// @param x0 column of the first end
    /// @param y0 row of the first end
    /// @param x1 column of the second end
    /// @param y1 row of the second end
    /// @param thickness the width in pixels (negative: nothing drawn)
    /// @param color one value per channel
    /// @param opacity 1 or more replaces, between 0 and 1 blends, below 0 adds
    /// @return this image
    /// @throws VexaArgumentException "Vexa<%s>::draw_line() : Invalid thickness : %g specified." for a NaN
    ///         or infinite thickness.
    /// @throws VexaArgumentException "Vexa<%s>::draw_line() : Specified color is (null)."
    Vexa& draw_line(int x0, int y0, int x1, int y1, float thickness, const T* color, float opacity = 1);

    // ---- Filters and colour spaces (defined in vexa/filter/convolve.h, morphology.h, colour.h) --
    //
    // Every filter works on each 2-D plane (one slice of one channel) alone and keeps the image's
    // shape. It computes in float for unsigned char and float images and in double for the other
    // types, and stores into an integer type rounded to nearest (halves away from zero) and
    // saturated at the type's range (NaN gives 0). A `border` is a rule of vexa::border: 0 zero,
    // 1 repeat (the default), 2 periodic, 3 mirror; any other value is refused with
    // "Vexa<%s>::NAME() : Invalid border condition : %d specified.". An empty instance gives an
    // empty result (its arguments are still checked). The in-place forms replace the instance by
    // the get_ form's result (copied into the viewed buffer of a shared instance). Every thread
    // count gives the same bytes.

    /// The correlation with a 2-D kernel, whose tap (kw/2, kh/2) lies on the output pixel:
    /// out(x, y) = sum over j = 0..kh-1, then i = 0..kw-1, of kernel(i, j) * in(x + i - kw/2,
    /// y + j - kh/2), the sum starting at 0 in the working type, positions outside read by the
    /// border rule. A kernel of even size or larger than the image is applied by the same formula.
    /// @tparam K the kernel's pixel type (its values are converted to the working type)
    /// @param kernel kw x kh x 1 x 1 taps
    /// @param border the border rule (vexa::border)
    /// @return the filtered image
    /// @throws VexaArgumentException "Vexa<%s>::correlate() : Specified kernel (%u,%u,%u,%u,%p) is empty."
    /// @throws VexaArgumentException "Vexa<%s>::correlate() : Specified kernel (%u,%u,%u,%u,%p) is not a 2-D one-channel image."
    template <typename K> Vexa get_correlate(const Vexa<K>& kernel, int border = 1) const;
    /// In-place form of get_correlate(const Vexa<K>&, int) const.
    /// @tparam K the kernel's pixel type
    /// @param kernel kw x kh x 1 x 1 taps
    /// @param border the border rule (vexa::border)
    /// @return this image
    template <typename K> Vexa& correlate(const Vexa<K>& kernel, int border = 1);
    /// The convolution with a 2-D kernel: the correlation with the kernel rotated by 180 degrees,
    /// so out(x, y) = sum of kernel(i, j) * in(x - i + kw/2, y - j + kh/2), summed in the order of
    /// the rotated kernel (j = kh-1 down to 0, then i = kw-1 down to 0). For an odd size the
    /// kernel's centre (kw/2, kh/2) lies on the output pixel.
    /// @tparam K the kernel's pixel type
    /// @param kernel kw x kh x 1 x 1 taps
    /// @param border the border rule (vexa::border)
    /// @return the filtered image
    /// @throws VexaArgumentException "Vexa<%s>::convolve() : Specified kernel (%u,%u,%u,%u,%p) is empty."
    /// @throws VexaArgumentException "Vexa<%s>::convolve() : Specified kernel (%u,%u,%u,%u,%p) is not a 2-D one-channel image."
    template <typename K> Vexa get_convolve(const Vexa<K>& kernel, int border = 1) const;
    /// In-place form of get_convolve(const Vexa<K>&, int) const.
    /// @tparam K the kernel's pixel type
    /// @param kernel kw x kh x 1 x 1 taps
    /// @param border the border rule (vexa::border)
    /// @return this image
    template <typename K> Vexa& convolve(const Vexa<K>& kernel, int border = 1);
    /// The separable correlation: the taps of kernel_x (its values in storage order, nx of them)
    /// along x, kept in the working type, h(x, y) = sum over i of kx[i] * in(x + i - nx/2, y);
    /// then those of kernel_y along y, out(x, y) = sum over j of ky[j] * h(x, y + j - ny/2),
    /// rows outside read by the border rule (zeros under the zero rule). Each sum starts at 0.
    /// (Unsigned char images with integer taps whose sums stay within 16 bits, sum |kx| 255 and
    /// sum |kx| sum |ky| 255 at most 32767, as the Sobel derivatives, are computed in 16-bit
    /// integers: the float sums are those integers exactly, so the bytes are the same.)
    /// @tparam K the kernels' pixel type
    /// @param kernel_x the taps along x
    /// @param kernel_y the taps along y
    /// @param border the border rule (vexa::border)
    /// @return the filtered image
    /// @throws VexaArgumentException "Vexa<%s>::correlate() : Specified kernel_x (%u,%u,%u,%u,%p) is empty." (or kernel_y)
    template <typename K> Vexa get_correlate(const Vexa<K>& kernel_x, const Vexa<K>& kernel_y, int border = 1) const;
    /// In-place form of the separable get_correlate().
    /// @tparam K the kernels' pixel type
    /// @param kernel_x the taps along x
    /// @param kernel_y the taps along y
    /// @param border the border rule (vexa::border)
    /// @return this image
    template <typename K> Vexa& correlate(const Vexa<K>& kernel_x, const Vexa<K>& kernel_y, int border = 1);
    /// The separable convolution: the separable correlation with each kernel's taps reversed.
    /// @tparam K the kernels' pixel type
    /// @param kernel_x the taps along x
    /// @param kernel_y the taps along y
    /// @param border the border rule (vexa::border)
    /// @return the filtered image
    /// @throws VexaArgumentException "Vexa<%s>::convolve() : Specified kernel_x (%u,%u,%u,%u,%p) is empty." (or kernel_y)
    template <typename K> Vexa get_convolve(const Vexa<K>& kernel_x, const Vexa<K>& kernel_y, int border = 1) const;
    /// In-place form of the separable get_convolve().
    /// @tparam K the kernels' pixel type
    /// @param kernel_x the taps along x
    /// @param kernel_y the taps along y
    /// @param border the border rule (vexa::border)
    /// @return this image
    template <typename K> Vexa& convolve(const Vexa<K>& kernel_x, const Vexa<K>& kernel_y, int border = 1);

    /// The Gaussian blur: the separable correlation with, along each axis of standard deviation
    /// s > 0, the taps g[i], i = 0..2r of r = ceil(3 s), exp(-(i - r)^2 / (2 s^2)) divided by their
    /// sum (computed in double by a fixed sequence of operations, then converted to the working
    /// type); an axis of s = 0 is left as it is. Cost per pixel grows with s (2r + 1 taps per axis).
    ///
    /// Unsigned char images whose radius r is at most 7 on both axes (s up to 7/3) are blurred in
    /// fixed point instead, in exact integers: the weights w[i] = floor(g[i] 2^14 + 0.5) for every
    /// tap but the centre, the centre 2^14 minus their sum (so they sum to 2^14 exactly and keep
    /// the taps' symmetry; an axis of s = 0 has the one weight 2^14); along x
    /// h(x, y) = (sum over i of wx[i] in(x + i - rx, y) + 2^6) >> 7 (7 fraction bits kept), then
    /// along y out(x, y) = (sum over j of wy[j] h(x, y + j - ry) + 2^20) >> 21, rows and columns
    /// outside read by the border rule (h = 0 for rows outside under the zero rule). Every output
    /// lies within 1 of the real-valued Gaussian with the taps g (the weights' error adds at most
    /// 255 (4 rx + 4 ry) 2^-15 < 0.44 to the rounding's 1/2 and the 2^-8 of h), a flat image stays
    /// flat, and it is the same bytes at every level and thread count.
    /// @param sigma_x the standard deviation along x, in pixels, 0 to 1000
    /// @param sigma_y the standard deviation along y, in pixels, 0 to 1000
    /// @param border the border rule (vexa::border)
    /// @return the blurred image
    /// @throws VexaArgumentException "Vexa<%s>::blur() : Invalid standard deviation (%g,%g) : each must be between 0 and %g."
    ///         when one is negative, NaN, infinite or above 1000.
    Vexa get_blur(float sigma_x, float sigma_y, int border = 1) const;
    /// In-place form of get_blur(float, float, int) const.
    /// @param sigma_x the standard deviation along x
    /// @param sigma_y the standard deviation along y
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& blur(float sigma_x, float sigma_y, int border = 1);
    /// The Gaussian blur of the same standard deviation along x and y.
    /// @param sigma the standard deviation, in pixels, 0 to 1000
    /// @param border the border rule (vexa::border)
    /// @return the blurred image
    /// @throws VexaArgumentException as get_blur(float, float, int) const
    Vexa get_blur(float sigma, int border = 1) const;
    /// In-place form of get_blur(float, int) const.
    /// @param sigma the standard deviation
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& blur(float sigma, int border = 1);
    /// The box blur: the mean of the box_width x box_height window whose element (box_width/2,
    /// box_height/2) lies on the output pixel. Integer images sum exactly (64-bit) and round the
    /// mean once; floating ones sum in double, each row's first window left to right and each
    /// next as (sum + entering) - leaving, then each column of those sums alike, and divide by the
    /// area. The cost per pixel does not grow with the box's size (byte windows up to 16 x 16 are
    /// summed directly in 16-bit integers, which is faster there; the sums are exact, so the
    /// result is the same).
    /// @param box_width the window's width, 1 to 65535
    /// @param box_height the window's height, 1 to 65535
    /// @param border the border rule (vexa::border)
    /// @return the blurred image
    /// @throws VexaArgumentException "Vexa<%s>::blur_box() : Invalid box size %ux%u : each side must be 1 to %u."
    Vexa get_blur_box(unsigned int box_width, unsigned int box_height, int border = 1) const;
    /// In-place form of get_blur_box().
    /// @param box_width the window's width
    /// @param box_height the window's height
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& blur_box(unsigned int box_width, unsigned int box_height, int border = 1);
    /// The unsharp mask: out = in + amount * (in - blurred), in the working type, where blurred is
    /// the Gaussian of get_blur(sigma, border) in the working type, before it is stored (for
    /// unsigned char images too, whose get_blur of small sigma is the fixed-point form; sigma 0:
    /// the image is unchanged).
    /// @param amount the strength (0 changes nothing; negative values blur)
    /// @param sigma the blur's standard deviation, 0 to 1000
    /// @param border the border rule (vexa::border)
    /// @return the sharpened image
    /// @throws VexaArgumentException as get_blur(), and "Vexa<%s>::sharpen() : Invalid amount %g : it must be finite."
    Vexa get_sharpen(float amount, float sigma = 1, int border = 1) const;
    /// In-place form of get_sharpen().
    /// @param amount the strength
    /// @param sigma the blur's standard deviation
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& sharpen(float amount, float sigma = 1, int border = 1);

    /// The derivative along x: scheme 0 (vexa::gradient::central) (in(x+1) - in(x-1)) / 2 as the
    /// separable correlation with taps {-0.5, 0, 0.5} along x; scheme 1 (vexa::gradient::sobel)
    /// the taps {-1, 0, 1} along x, then {1, 2, 1} along y (not normalised). Negative values
    /// saturate to 0 in unsigned types: convert to float first for signed derivatives.
    /// @param scheme 0 central differences, 1 Sobel
    /// @param border the border rule (vexa::border)
    /// @return the derivative
    /// @throws VexaArgumentException "Vexa<%s>::gradient_x() : Invalid gradient scheme : %d specified."
    Vexa get_gradient_x(int scheme = 0, int border = 1) const;
    /// In-place form of get_gradient_x().
    /// @param scheme 0 central differences, 1 Sobel
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& gradient_x(int scheme = 0, int border = 1);
    /// The derivative along y: as get_gradient_x() with the axes exchanged (Sobel: {1, 2, 1}
    /// along x first, then {-1, 0, 1} along y).
    /// @param scheme 0 central differences, 1 Sobel
    /// @param border the border rule (vexa::border)
    /// @return the derivative
    /// @throws VexaArgumentException "Vexa<%s>::gradient_y() : Invalid gradient scheme : %d specified."
    Vexa get_gradient_y(int scheme = 0, int border = 1) const;
    /// In-place form of get_gradient_y().
    /// @param scheme 0 central differences, 1 Sobel
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& gradient_y(int scheme = 0, int border = 1);
    /// The gradient's magnitude sqrt(gx * gx + gy * gy), from the derivatives of
    /// get_gradient_x() and get_gradient_y() before they are stored (the root taken in double).
    /// @param scheme 0 central differences, 1 Sobel
    /// @param border the border rule (vexa::border)
    /// @return the magnitude
    /// @throws VexaArgumentException "Vexa<%s>::gradient_norm() : Invalid gradient scheme : %d specified."
    Vexa get_gradient_norm(int scheme = 0, int border = 1) const;
    /// In-place form of get_gradient_norm().
    /// @param scheme 0 central differences, 1 Sobel
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& gradient_norm(int scheme = 0, int border = 1);
    /// The Laplacian: the correlation with the 3 x 3 kernel {0, 1, 0; 1, -4, 1; 0, 1, 0}.
    /// @param border the border rule (vexa::border)
    /// @return the Laplacian
    Vexa get_laplacian(int border = 1) const;
    /// In-place form of get_laplacian().
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& laplacian(int border = 1);

    /// Erosion by a rectangle: the minimum over the window of offsets [-rw/2, rw - 1 - rw/2] x
    /// [-rh/2, rh - 1 - rh/2], floats in IEEE 754's total order (-0 below +0; NaNs with the sign
    /// bit below everything, the others above). Exact; cost per pixel independent of the size
    /// (byte windows up to 16 along an axis are taken directly, which is faster there).
    /// @param rw the rectangle's width, at least 1
    /// @param rh the rectangle's height, at least 1
    /// @param border the border rule (vexa::border); under repeat the outside changes nothing
    /// @return the eroded image
    /// @throws VexaArgumentException "Vexa<%s>::erode() : Invalid structuring element %ux%u : each side must be at least 1."
    Vexa get_erode(unsigned int rw, unsigned int rh, int border = 1) const;
    /// In-place form of get_erode(unsigned int, unsigned int, int) const.
    /// @param rw the rectangle's width
    /// @param rh the rectangle's height
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& erode(unsigned int rw, unsigned int rh, int border = 1);
    /// Dilation by a rectangle: the maximum over the reflected window, offsets
    /// [-(rw - 1 - rw/2), rw/2] x [-(rh - 1 - rh/2), rh/2] (for odd sizes, the same window).
    /// @param rw the rectangle's width, at least 1
    /// @param rh the rectangle's height, at least 1
    /// @param border the border rule (vexa::border)
    /// @return the dilated image
    /// @throws VexaArgumentException "Vexa<%s>::dilate() : Invalid structuring element %ux%u : each side must be at least 1."
    Vexa get_dilate(unsigned int rw, unsigned int rh, int border = 1) const;
    /// In-place form of get_dilate(unsigned int, unsigned int, int) const.
    /// @param rw the rectangle's width
    /// @param rh the rectangle's height
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& dilate(unsigned int rw, unsigned int rh, int border = 1);
    /// Opening by a rectangle: get_erode() then get_dilate() of the same size (never above the image).
    /// @param rw the rectangle's width, at least 1
    /// @param rh the rectangle's height, at least 1
    /// @param border the border rule (vexa::border)
    /// @return the opened image
    /// @throws VexaArgumentException "Vexa<%s>::opening() : Invalid structuring element %ux%u : each side must be at least 1."
    Vexa get_opening(unsigned int rw, unsigned int rh, int border = 1) const;
    /// In-place form of get_opening(unsigned int, unsigned int, int) const.
    /// @param rw the rectangle's width
    /// @param rh the rectangle's height
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& opening(unsigned int rw, unsigned int rh, int border = 1);
    /// Closing by a rectangle: get_dilate() then get_erode() of the same size (never below the image).
    /// @param rw the rectangle's width, at least 1
    /// @param rh the rectangle's height, at least 1
    /// @param border the border rule (vexa::border)
    /// @return the closed image
    /// @throws VexaArgumentException "Vexa<%s>::closing() : Invalid structuring element %ux%u : each side must be at least 1."
    Vexa get_closing(unsigned int rw, unsigned int rh, int border = 1) const;
    /// In-place form of get_closing(unsigned int, unsigned int, int) const.
    /// @param rw the rectangle's width
    /// @param rh the rectangle's height
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& closing(unsigned int rw, unsigned int rh, int border = 1);
    /// The median over a size x size window of offsets [-size/2, size - 1 - size/2] in x and y:
    /// the value of rank (size^2 - 1) / 2 (from 0) of the window's values, in the order of
    /// get_erode() (for an even size, the lower middle value). Cost per pixel: unsigned char
    /// images up to 7 x 7 take comparator networks on sorted columns, larger ones slide a
    /// histogram along each row (proportional to size, not to its square); other types select
    /// among the window's size^2 values below 6 x 6, and from 6 on count the ranks of the values
    /// in a window moved one step at a time (2 size + 1 operations of O(log D) per pixel, D the
    /// distinct values of the rows read).
    /// @param size the window's side, 1 to 255
    /// @param border the border rule (vexa::border)
    /// @return the filtered image
    /// @throws VexaArgumentException "Vexa<%s>::median() : Invalid window size %u : it must be 1 to %u."
    Vexa get_median(unsigned int size, int border = 1) const;
    /// In-place form of get_median().
    /// @param size the window's side
    /// @param border the border rule (vexa::border)
    /// @return this image
    Vexa& median(unsigned int size, int border = 1);
    /// Erosion by a mask: the minimum of in(x + i - mw/2, y + j - mh/2) over the mask's nonzero
    /// elements (i, j), in the order of get_erode(unsigned int, unsigned int, int) const.
    /// @tparam M the mask's pixel type
    /// @param mask mw x mh x 1 x 1, with at least one nonzero value
    /// @param border the border rule (vexa::border)
    /// @return the eroded image
    /// @throws VexaArgumentException "Vexa<%s>::erode() : Specified mask (%u,%u,%u,%u,%p) is not a non-empty 2-D one-channel image."
    /// @throws VexaArgumentException "Vexa<%s>::erode() : Specified mask (%u,%u,%u,%u,%p) has no nonzero value."
    template <typename M> Vexa get_erode(const Vexa<M>& mask, int border = 1) const;
    /// In-place form of get_erode(const Vexa<M>&, int) const.
    /// @tparam M the mask's pixel type
    /// @param mask the structuring element
    /// @param border the border rule (vexa::border)
    /// @return this image
    template <typename M> Vexa& erode(const Vexa<M>& mask, int border = 1);
    /// Dilation by a mask: the maximum of in(x - i + mw/2, y - j + mh/2) over the mask's nonzero
    /// elements (i, j).
    /// @tparam M the mask's pixel type
    /// @param mask mw x mh x 1 x 1, with at least one nonzero value
    /// @param border the border rule (vexa::border)
    /// @return the dilated image
    /// @throws VexaArgumentException as get_erode(const Vexa<M>&, int) const, naming dilate()
    template <typename M> Vexa get_dilate(const Vexa<M>& mask, int border = 1) const;
    /// In-place form of get_dilate(const Vexa<M>&, int) const.
    /// @tparam M the mask's pixel type
    /// @param mask the structuring element
    /// @param border the border rule (vexa::border)
    /// @return this image
    template <typename M> Vexa& dilate(const Vexa<M>& mask, int border = 1);
    /// Opening by a mask: erosion then dilation by it.
    /// @tparam M the mask's pixel type
    /// @param mask the structuring element
    /// @param border the border rule (vexa::border)
    /// @return the opened image
    /// @throws VexaArgumentException as get_erode(const Vexa<M>&, int) const, naming opening()
    template <typename M> Vexa get_opening(const Vexa<M>& mask, int border = 1) const;
    /// In-place form of get_opening(const Vexa<M>&, int) const.
    /// @tparam M the mask's pixel type
    /// @param mask the structuring element
    /// @param border the border rule (vexa::border)
    /// @return this image
    template <typename M> Vexa& opening(const Vexa<M>& mask, int border = 1);
    /// Closing by a mask: dilation then erosion by it.
    /// @tparam M the mask's pixel type
    /// @param mask the structuring element
    /// @param border the border rule (vexa::border)
    /// @return the closed image
    /// @throws VexaArgumentException as get_erode(const Vexa<M>&, int) const, naming closing()
    template <typename M> Vexa get_closing(const Vexa<M>& mask, int border = 1) const;
    /// In-place form of get_closing(const Vexa<M>&, int) const.
    /// @tparam M the mask's pixel type
    /// @param mask the structuring element
    /// @param border the border rule (vexa::border)
    /// @return this image
    template <typename M> Vexa& closing(const Vexa<M>& mask, int border = 1);

    // Colour spaces. Values are read on the type's full scale F: 255 for integer types, 1 for
    // float and double. Each needs the channel count it names and otherwise throws
    // VexaInstanceException "Vexa<%s>::NAME() : Input image dimension is dim=%u, should be a (R,G,B) image."
    // (or grey, (H,S,V), (Y,Cb,Cr), (L,a,b)).

    /// Grey from RGB with the BT.601 weights: (0.299 R + 0.587 G) + 0.114 B; one channel.
    /// @return the grey image
    Vexa get_RGBtoGray() const;
    /// In-place form of get_RGBtoGray() (the image gets one channel).
    /// @return this image
    Vexa& RGBtoGray();
    /// RGB from grey: the one channel copied into three.
    /// @return the RGB image
    Vexa get_GraytoRGB() const;
    /// In-place form of get_GraytoRGB().
    /// @return this image
    Vexa& GraytoRGB();
    /// HSV from RGB: hue in degrees [0, 360) for floating types and hue * 255 / 360 for integers
    /// (0 and 255 are both red), saturation in [0, F], value = max(R, G, B). The formulas are
    /// written beside detail::rgb_to_hsv (vexa/filter/colour.h).
    /// @return the HSV image
    Vexa get_RGBtoHSV() const;
    /// In-place form of get_RGBtoHSV().
    /// @return this image
    Vexa& RGBtoHSV();
    /// RGB from HSV on the scales of get_RGBtoHSV() (any hue, reduced modulo 360 degrees).
    /// @return the RGB image
    Vexa get_HSVtoRGB() const;
    /// In-place form of get_HSVtoRGB().
    /// @return this image
    Vexa& HSVtoRGB();
    /// YCbCr, full range as in JPEG files: Y = (0.299 R + 0.587 G) + 0.114 B, Cb = ((-0.168736 R
    /// - 0.331264 G) + 0.5 B) + o, Cr = ((0.5 R - 0.418688 G) - 0.081312 B) + o, with o = 128 for
    /// integer types and 0.5 for floating ones.
    /// @return the YCbCr image
    Vexa get_RGBtoYCbCr() const;
    /// In-place form of get_RGBtoYCbCr().
    /// @return this image
    Vexa& RGBtoYCbCr();
    /// RGB from full-range YCbCr: R = Y + 1.402 (Cr - o), G = (Y - 0.344136 (Cb - o)) - 0.714136
    /// (Cr - o), B = Y + 1.772 (Cb - o).
    /// @return the RGB image
    Vexa get_YCbCrtoRGB() const;
    /// In-place form of get_YCbCrtoRGB().
    /// @return this image
    Vexa& YCbCrtoRGB();
    /// Linear RGB from sRGB-encoded values, every channel: with c = value / F, F * (c <= 0.04045 ?
    /// c / 12.92 : ((c + 0.055) / 1.055)^2.4), in double.
    /// @return the linear image
    Vexa get_sRGBtoRGB() const;
    /// In-place form of get_sRGBtoRGB().
    /// @return this image
    Vexa& sRGBtoRGB();
    /// sRGB-encoded values from linear RGB, every channel: with l = value / F, F * (l <= 0.0031308
    /// ? 12.92 l : 1.055 l^(1/2.4) - 0.055), in double.
    /// @return the encoded image
    Vexa get_RGBtosRGB() const;
    /// In-place form of get_RGBtosRGB().
    /// @return this image
    Vexa& RGBtosRGB();
    /// CIE L*a*b* (D65) from sRGB-encoded RGB (the values of an ordinary image file): floating
    /// types get L in [0, 100] and a, b as computed (about -128 to 128); integer types
    /// L * 255 / 100, a + 128 and b + 128. The formulas are written beside detail::rgb_to_lab
    /// (vexa/filter/colour.h), evaluated in double for int, unsigned int and double images; for
    /// unsigned char and float images by the float sequence written there (within 1e-4 of the
    /// formulas in double for every 8-bit colour and for values in [0, 1]).
    /// @return the Lab image
    Vexa get_RGBtoLab() const;
    /// In-place form of get_RGBtoLab().
    /// @return this image
    Vexa& RGBtoLab();
    /// sRGB-encoded RGB from L*a*b* on the scales of get_RGBtoLab(); colours outside the RGB cube
    /// are clipped to it in linear RGB.
    /// @return the RGB image
    Vexa get_LabtoRGB() const;
    /// In-place form of get_LabtoRGB().
    /// @return this image
    Vexa& LabtoRGB();

    // ---- Files (defined in vexa/io/io.h, which <vexa/Vexa> and the X-free library include; a
    // program that includes only this header gets it too, through vexa/detail/end.h) ----------

    /// Loads an image file in place and returns the image. The format comes from the file name's
    /// extension (case-insensitive: pgm, ppm, pnm, pam, pfm, png, jpg, jpeg, jpe, bmp, tif, tiff,
    /// webp), or from `format`. The image becomes width x height x 1 x channels (1 grey, 2
    /// grey+alpha, 3 RGB, 4 RGBA; the depth is a TIFF file's pages) with
    /// the file's values as they are; an unsigned char image refuses a 16-bit file. A shared
    /// image receives the values in its buffer, as assign() does. The formats, value rules and
    /// limits are listed in @ref file_formats.
    /// @param filename the file to read; used in system calls only, never given to a shell
    /// @param format a format name that overrides the extension ("png", "pgm", ...), or null
    /// @return this image; unchanged when an exception is thrown
    /// @throws VexaIOException when the file is missing, unreadable, damaged, truncated, declares
    ///         an empty or too large image (vexa::file_max_values), or needs a library (PNG,
    ///         JPEG, TIFF, WebP) that the build does not include; the message names the file and
    ///         the fault
    Vexa& load(const char* filename, const char* format = nullptr);

    /// The image of a file, as a new image (see load()).
    /// @param filename the file to read
    /// @param format a format name that overrides the extension, or null
    /// @return the new image
    /// @throws VexaIOException as load()
    static Vexa get_load(const char* filename, const char* format = nullptr);

    /// Loads an image file in place with options (see VexaLoadOptions): 16-bit files scaled into
    /// an unsigned char image, pictures reduced while they are decoded, JPEG pictures turned
    /// upright by their EXIF orientation.
    /// @param filename the file to read
    /// @param options what the load does beyond reading the file as it is
    /// @param format a format name that overrides the extension, or null
    /// @return this image; unchanged when an exception is thrown
    /// @throws VexaIOException as load(), and when options.reduce is not 1, 2, 4 or 8
    Vexa& load(const char* filename, const VexaLoadOptions& options, const char* format = nullptr);

    /// The image of a file loaded with options, as a new image (see load() with options).
    /// @param filename the file to read
    /// @param options what the load does beyond reading the file as it is
    /// @param format a format name that overrides the extension, or null
    /// @return the new image
    /// @throws VexaIOException as load() with options
    static Vexa get_load(const char* filename, const VexaLoadOptions& options, const char* format = nullptr);

    /// Saves the image to a file and returns it. The format comes from the extension, or from
    /// `format` (also "pgm-ascii", "ppm-ascii", "pnm-ascii" for the ASCII forms, "tiff-none",
    /// "tiff-lzw", "tiff-deflate", "tiff-packbits", "webp-lossless", "jpeg-444", "jpeg-422",
    /// "jpeg-420"). A volume is saved only to TIFF, one page per slice. Integer formats
    /// get values truncated toward zero and saturated to 0-65535, in 16 bits per value when one
    /// exceeds 255. The file is written whole to a temporary file in the same directory and then
    /// renamed over the target, so on any failure the old file is intact and nothing partial
    /// remains.
    /// @param filename the file to write; used in system calls only, never given to a shell
    /// @param quality JPEG and lossy WebP: quality 1 (smallest) to 100 (best), default 90; PNG:
    ///        zlib level 0 (none, fastest) to 9 (smallest), by default 1 with every row filtered
    ///        by SUB (vexa::png_default_level); -1 for the default; other formats ignore it
    /// @param format a format name that overrides the extension, or null
    /// @return this image
    /// @throws VexaIOException when the image is empty, a volume (depth > 1), has a channel count
    ///         the format cannot hold, the quality is out of range, the format needs a library the
    ///         build does not include, or the file cannot be written
    const Vexa& save(const char* filename, int quality = -1, const char* format = nullptr) const;

    // ---- The logo (defined in vexa/draw/logo/logo.h) --------------------------------------

    /// The library's logo, shown by the error dialog: 40 x 38 x 1 x 3, decoded from its run-length
    /// data on the first request.
    /// @return an owned copy of the logo
    static Vexa get_logo40x38();


    // ---- Internals -------------------------------------------------------------------------

    /// Internal: the element count of a shape, rejecting counts that do not fit in 32 bits.
    /// @param w width
    /// @param h height
    /// @param d depth
    /// @param v number of channels
    /// @return the count, or 0 when a dimension is 0
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Image size (%u,%u,%u,%u) exceeds 4294967295 elements."
    ///         when the element count does not fit in 32 bits.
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

    /// Internal: sets the six fields to those of the empty image without releasing anything.
    void _clear_fields() {
        width = height = depth = dim = 0;
        is_shared = false;
        data = nullptr;
    }
};

// No contraction of the float arithmetic below into fused multiply-adds (see simd/exact.h).
VEXA_EXACT_BEGIN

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

VEXA_EXACT_END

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
