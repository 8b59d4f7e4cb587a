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

template <typename T> struct VexaList {
    unsigned int size;
    unsigned int capacity;
    Vexa<T>* data;

    VexaList() : size(0), capacity(0), data(nullptr) {}

    // Copies every image with its own sharing mode into an array of the smallest power of two
    // that holds them.
    VexaList(const VexaList& list) : size(0), capacity(0), data(nullptr) { _copy_from(list); }

    VexaList(VexaList&& list) noexcept : size(list.size), capacity(list.capacity), data(list.data) {
        list.size = list.capacity = 0;
        list.data = nullptr;
    }

    ~VexaList() { delete[] data; }

    VexaList& operator=(const VexaList& list) {
        if (this != &list) {
            VexaList copy(list);
            _swap(copy);
        }
        return *this;
    }

    VexaList& operator=(VexaList&& list) noexcept {
        if (this != &list) {
            VexaList taken(static_cast<VexaList&&>(list));
            _swap(taken);
        }
        return *this;
    }

    Vexa<T>& operator[](unsigned int pos) { return data[pos]; }
    const Vexa<T>& operator[](unsigned int pos) const { return data[pos]; }
    Vexa<T>& operator()(unsigned int pos) { return data[pos]; }
    const Vexa<T>& operator()(unsigned int pos) const { return data[pos]; }

    bool is_empty() const { return !data || !size; }

    /// Loads a numbered series of files as the list's images, in place: "frame.png" reads
    /// "frame_000000.png", "frame_000001.png", ... up to the first number that does not exist.
    /// Each file is read as Vexa<T>::load() reads it (defined in vexa/io/io.h).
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

    // Destroys every image and releases the array.
    VexaList& assign() {
        delete[] data;
        data = nullptr;
        size = capacity = 0;
        return *this;
    }

    // Sets the number of images. The array is kept when it is large enough and not more than
    // four times too large; otherwise it is replaced by a fresh one of empty images.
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

    // Inserts a copy of img (or, with shared, a view of it) before position pos; a pos with all
    // bits set appends.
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

    // Removes the image at pos. A position past the end only warns.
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

    // A font list decoded from a packed bitmap of 256 cells of glyph_width x glyph_height (one
    // wide 1-bit image, rows top to bottom, words filled from bit 31): 256 glyphs of three
    // channels, then their 256 one-channel masks, values 0 and 1. A variable-width font crops
    // each glyph to its ink; the spacing adds blank columns and rows at the right and bottom. A
    // spaced cell holds at most detail::max_glyph_pixels (65536) pixels.
    static VexaList get_font(const unsigned int* bits, unsigned int glyph_width, unsigned int glyph_height,
                             unsigned int spacing_x, unsigned int spacing_y, bool variable_width);

    // A copy of the built-in font for a size: the one with the smallest cell height not below
    // font_size (sizes above 38 get the 29x57 font). Each font is decoded once and cached.
    static VexaList get_font(unsigned int font_size, bool variable_width);

    // A variable-width copy of a font list: every glyph and mask cropped to the columns holding
    // ink (blank ones keep their width), and the space made as wide as the letter f.
    VexaList get_crop_font() const;

    // Moves the six fields of src into the empty slot dst and zeroes src.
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
