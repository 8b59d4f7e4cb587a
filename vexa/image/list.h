// The image list VexaList<T>: an ordered array of images stored by value.
//
// Capacities double on insertion and shrink only when the size falls to a quarter, so runs of
// insertions and removals cost amortised constant time. Images move between slots as their six
// fields alone; a vacated slot is zeroed so that no buffer ever has two owners.
#ifndef VEXA_IMAGE_LIST_H
#define VEXA_IMAGE_LIST_H

#include "../detail/begin.h"

#include "image.h"

namespace vexa_library {

/// An ordered list of images of one pixel type, stored by value in one array. Capacities double on
/// insertion and shrink only when the size falls to a quarter, so runs of insertions and removals
/// cost amortised constant time; images move between slots without copying their pixels. Slots
/// from size to capacity - 1 always hold empty images. In the messages, \%s is the pixel type's
/// name. A list is not synchronised: use it from one thread at a time.
/// @tparam T the pixel type of the images
template <typename T> struct VexaList {
    /// Number of images in the list.
    unsigned int size;
    /// Number of image slots in the array.
    unsigned int capacity;
    /// The array of capacity slots (images 0 to size - 1 in order), or null when capacity is 0.
    Vexa<T>* data;

    /// The empty list, without an array.
    VexaList() : size(0), capacity(0), data(nullptr) {}

    /// A copy: every image is copied with its own sharing mode (an owned image into a new buffer,
    /// a shared one as another view of the same buffer), into an array of the smallest power of
    /// two that holds them.
    /// @param list the list to copy
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Cannot construct a shared copy of an empty image."
    ///         when a shared image of the list is empty.
    VexaList(const VexaList& list) : size(0), capacity(0), data(nullptr) { _copy_from(list); }

    /// Takes over a temporary list's array; the temporary is left empty.
    /// @param list the list taken over
    VexaList(VexaList&& list) noexcept : size(list.size), capacity(list.capacity), data(list.data) {
        list.size = list.capacity = 0;
        list.data = nullptr;
    }

    /// Destroys every image (releasing owned buffers) and the array.
    ~VexaList() { delete[] data; }

    /// Replaces this list by a copy of another, made as the copy constructor makes it; a failing
    /// copy leaves this list unchanged.
    /// @param list the list to copy
    /// @return this list
    /// @throws VexaArgumentException "Vexa<%s>::assign() : Cannot construct a shared copy of an empty image."
    ///         when a shared image of the list is empty.
    VexaList& operator=(const VexaList& list) {
        if (this != &list) {
            VexaList copy(list);
            _swap(copy);
        }
        return *this;
    }

    /// Replaces this list by a temporary one, taking over its array.
    /// @param list the list taken over
    /// @return this list
    VexaList& operator=(VexaList&& list) noexcept {
        if (this != &list) {
            VexaList taken(static_cast<VexaList&&>(list));
            _swap(taken);
        }
        return *this;
    }

    /// Image pos, not checked against the size.
    /// @param pos position in the list, below size
    /// @return a reference to the image
    Vexa<T>& operator[](unsigned int pos) { return data[pos]; }
    /// Image pos of a constant list, not checked against the size.
    /// @param pos position in the list, below size
    /// @return a reference to the image
    const Vexa<T>& operator[](unsigned int pos) const { return data[pos]; }
    /// Image pos, not checked against the size (the same as operator[]).
    /// @param pos position in the list, below size
    /// @return a reference to the image
    Vexa<T>& operator()(unsigned int pos) { return data[pos]; }
    /// Image pos of a constant list, not checked against the size (the same as operator[]).
    /// @param pos position in the list, below size
    /// @return a reference to the image
    const Vexa<T>& operator()(unsigned int pos) const { return data[pos]; }

    /// Whether the list holds no image.
    /// @return true for an empty list
    bool is_empty() const { return !data || !size; }

    /// Loads a numbered series of files as the list's images, in place: "frame.png" reads
    /// "frame_000000.png", "frame_000001.png", ... up to the first number that does not exist.
    /// Each file is read as Vexa<T>::load() reads it (see @ref file_formats).
    /// @param filename the series' name: the number goes before its extension
    /// @param format a format name that overrides the extension, or null
    /// @return this list; unchanged when an exception is thrown
    /// @throws VexaIOException when the first file does not exist or any file cannot be loaded
    VexaList& load(const char* filename, const char* format = nullptr);

    /// Saves the images as a numbered series ("frame.png" writes "frame_000000.png", ...), each
    /// as Vexa<T>::save() writes it: every file is replaced whole or not at all, but a failure
    /// half-way through leaves the files before it written. Files of an older, longer series
    /// beyond the list's size are left as they are.
    /// @param filename the series' name: the number goes before its extension
    /// @param quality as for Vexa<T>::save()
    /// @param format a format name that overrides the extension, or null
    /// @return this list
    /// @throws VexaIOException when the list is empty or an image cannot be saved
    const VexaList& save(const char* filename, int quality = -1, const char* format = nullptr) const;

    /// Destroys every image and releases the array: the list becomes empty.
    /// @return this list
    VexaList& assign() {
        delete[] data;
        data = nullptr;
        size = capacity = 0;
        return *this;
    }

    /// Sets the number of images to n. The array and its images are kept when n <= capacity <= 4n
    /// (images past n are emptied); otherwise every image is destroyed and the list gets a fresh
    /// array of empty images, of the smallest power of two that holds n. 0 empties the list.
    /// @param n the new number of images
    /// @return this list
    VexaList& assign(unsigned int n) {
        if (!n) return assign();
        if (n <= capacity && capacity <= 4ULL * n) {
            // Slots past the new size must be empty images.
            for (unsigned int i = n; i < size; ++i) data[i].assign();
            size = n;
            return *this;
        }
        const unsigned int c = _pow2_at_least(n);
        Vexa<T>* const fresh = new Vexa<T>[c];
        delete[] data;
        data = fresh;
        capacity = c;
        size = n;
        return *this;
    }

    /// Inserts a copy of img (or, with shared, a view of its buffer) before position pos; the
    /// array doubles when it is full. An empty img gives an empty slot. A failing insertion leaves
    /// the list as it was; img may be one of the list's own images.
    /// @param img the image to insert
    /// @param pos the position of the new image, from 0 to size; ~0U (all bits set) appends
    /// @param shared true to insert a view of img's buffer instead of a copy
    /// @return this list
    /// @throws VexaArgumentException "VexaList<%s>::insert() : Can't insert at position %u into a list with %u elements"
    ///         when pos is greater than size.
    VexaList& insert(const Vexa<T>& img, unsigned int pos, bool shared) {
        const unsigned int npos = pos == ~0U ? size : pos;
        if (npos > size)
            throw VexaArgumentException("VexaList<%s>::insert() : Can't insert at position %u into a list with %u elements",
                                        vexa::type<T>::string(), pos, size);
        // Copy first: img may be one of this list's own images, and a failing copy must leave
        // the list as it was.
        Vexa<T> slot;
        _fill_slot(slot, img, shared);
        const unsigned int new_size = size + 1;
        if (new_size > capacity) {
            const unsigned int c = capacity ? _double(capacity) : 1U;
            Vexa<T>* const fresh = new Vexa<T>[c];
            for (unsigned int i = 0; i < npos; ++i) _relocate(fresh[i], data[i]);
            for (unsigned int i = npos; i < size; ++i) _relocate(fresh[i + 1], data[i]);
            _relocate(fresh[npos], slot);
            delete[] data;  // Every slot of the old array was zeroed by the moves.
            data = fresh;
            capacity = c;
        } else {
            for (unsigned int i = size; i > npos; --i) _relocate(data[i], data[i - 1]);
            _relocate(data[npos], slot);
        }
        size = new_size;
        return *this;
    }

    /// Removes the image at pos, releasing its owned buffer. The array is released with the last
    /// image and shrinks when the size falls to a quarter of a capacity above 8. A position past
    /// the end changes nothing and only warns ("VexaList<%s>::remove() : Cannot remove images from
    /// a list (%p,%u), at positions %u->%u.").
    /// @param pos the position of the image to remove
    /// @return this list
    VexaList& remove(unsigned int pos) {
        if (pos >= size) {
            vexa::warn("VexaList<%s>::remove() : Cannot remove images from a list (%p,%u), at positions %u->%u.",
                       vexa::type<T>::string(), (void*)data, size, pos, pos);
            return *this;
        }
        data[pos].assign();
        --size;
        if (!size) return assign();
        if (size > capacity / 4 || capacity <= 8) {
            for (unsigned int i = pos; i < size; ++i) _relocate(data[i], data[i + 1]);
            return *this;
        }
        unsigned int c = capacity / 4;
        while (c > 8 && size < c / 2) c /= 2;
        Vexa<T>* const fresh = new Vexa<T>[c];
        for (unsigned int i = 0; i < pos; ++i) _relocate(fresh[i], data[i]);
        for (unsigned int i = pos; i < size; ++i) _relocate(fresh[i], data[i + 1]);
        delete[] data;
        data = fresh;
        capacity = c;
        return *this;
    }

    // ---- Built-in fonts (defined in vexa/draw/font.h) -----------------------------------------

    /// A font list decoded from a packed bitmap: 256 glyphs of three equal channels, then their 256
    /// one-channel masks, values 1 for ink and 0 elsewhere (text drawing multiplies them by the
    /// colour). A variable-width font crops each glyph to its ink (get_crop_font()); the spacing
    /// then adds blank columns at the right and rows at the bottom of every image. A spaced cell
    /// holds at most 65536 pixels.
    /// @param bits the bitmap: one 1-bit image of 256 * glyph_width columns by glyph_height rows,
    ///        the glyph of code c in columns c * glyph_width onwards, rows top to bottom, each row
    ///        a run of bits, words filled from bit 31 down, a set bit being ink
    /// @param glyph_width cell width in pixels
    /// @param glyph_height cell height in pixels
    /// @param spacing_x blank columns added at the right of every glyph
    /// @param spacing_y blank rows added at the bottom of every glyph
    /// @param variable_width whether each glyph is cropped to its ink
    /// @return the new list of 512 images (empty for a fixed-width font of cell size 0)
    /// @throws VexaArgumentException "VexaList<%s>::get_font() : Cannot build a variable-width font from glyphs of size %ux%u."
    ///         when variable_width is true and a cell dimension is 0.
    /// @throws VexaArgumentException "VexaList<%s>::get_font() : Specified font bitmap is (null)." when
    ///         bits is null.
    /// @throws VexaArgumentException "VexaList<%s>::get_font() : Glyph size %ux%u with spacing (%u,%u) exceeds the limit of %u pixels per glyph."
    ///         when a spaced cell holds more than 65536 pixels.
    static VexaList get_font(const unsigned int* bits, unsigned int glyph_width, unsigned int glyph_height,
                             unsigned int spacing_x, unsigned int spacing_y, bool variable_width);

    /// A copy of a built-in font: the one with the smallest cell height not below font_size, of
    /// the cells 7x11, 10x13, 8x17, 10x19, 12x24, 16x32, 19x38 and 29x57 (sizes above 38 get
    /// 29x57), with 1 to 5 blank columns of spacing. Each font is decoded once, on its first
    /// request, and cached; call it from the application thread only.
    /// @param font_size the requested height in pixels
    /// @param variable_width whether the glyphs are cropped to their ink (get_crop_font())
    /// @return the new font list of 512 images, owned by the caller
    static VexaList get_font(unsigned int font_size, bool variable_width);

    /// A variable-width copy of a font list: every image cropped to the columns holding ink in its
    /// first channel (blank ones keep their width), and the space (32) and its mask (288) made as
    /// wide as the letter f (102).
    /// @return the new font list
    /// @throws VexaArgumentException "VexaList<%s>::get_crop_font() : Specified font (%u,%p) has fewer than 289 images."
    ///         when the list is too short to hold the space's mask.
    VexaList get_crop_font() const;

    /// Internal: moves the six fields of src into the empty slot dst and zeroes src, so that no
    /// buffer has two owners.
    /// @param dst an empty image
    /// @param src the image moved
    static void _relocate(Vexa<T>& dst, Vexa<T>& src) {
        dst.width = src.width; dst.height = src.height; dst.depth = src.depth; dst.dim = src.dim;
        dst.is_shared = src.is_shared; dst.data = src.data;
        src._clear_fields();
    }

  private:
    // Makes the empty slot a view of img (shared and img not empty) or a copy of it.
    static void _fill_slot(Vexa<T>& slot, const Vexa<T>& img, bool shared) {
        if (shared && !img.is_empty()) slot.assign(img, true);
        else slot.assign(img, false);
    }

    void _copy_from(const VexaList& list) {
        if (!list.data || !list.size) return;
        const unsigned int c = _pow2_at_least(list.size);
        Vexa<T>* const fresh = new Vexa<T>[c];
        try {
            for (unsigned int i = 0; i < list.size; ++i) fresh[i].assign(list.data[i], list.data[i].is_shared);
        } catch (...) {
            delete[] fresh;
            throw;
        }
        data = fresh;
        capacity = c;
        size = list.size;
    }

    void _swap(VexaList& other) noexcept {
        const unsigned int s = size, c = capacity;
        Vexa<T>* const d = data;
        size = other.size; capacity = other.capacity; data = other.data;
        other.size = s; other.capacity = c; other.data = d;
    }

    static unsigned int _double(unsigned int c) { return c > 0x7FFFFFFFU ? 0xFFFFFFFFU : 2 * c; }

    static unsigned int _pow2_at_least(unsigned int n) {
        unsigned int c = 1;
        while (c < n && c <= 0x7FFFFFFFU) c *= 2;
        return c < n ? 0xFFFFFFFFU : c;
    }
};

// Separately compiled, the lists' members (the fonts among them) are instantiated once, by
// src/vexa_compiled.cpp; the other units only declare them.
#if defined(VEXA_SEPARATE_COMPILATION) && !defined(VEXA_DETAIL_COMPILING_LIBRARY)
#define VEXA_DETAIL_EXTERN_LIST(T) extern template struct VexaList<T>;
VEXA_DETAIL_FOR_EACH_PIXEL_TYPE(VEXA_DETAIL_EXTERN_LIST)
#undef VEXA_DETAIL_EXTERN_LIST
#endif

}  // namespace vexa_library

#include "../detail/end.h"
#endif
