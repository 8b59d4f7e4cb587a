// Rendering and painting: the members of VexaDisplay that convert an image into the pixel
// buffer (through the pixel workers of render.h), send the buffer to the window, and do both in
// one call for a frame.
//
// Lock rules: `render` converts under the display lock, so the event thread never repaints a
// half-converted buffer; the projections, resizing and dithering it may run first take no lock.
// `paint` takes the lock around `_paint`, which runs only inside a caller's hold.
#ifndef VEXA_DISPLAY_PAINT_H
#define VEXA_DISPLAY_PAINT_H

#include "../detail/begin.h"

#include <cstring>

#include "../detail/owned.h"
#include "../transform/palette.h"
#include "../transform/resize.h"
#include "render.h"
#include "window.h"
#include "x11_state.h"

namespace vexa_library {

namespace detail {

// Refuses an empty image for rendering.
template <typename T> inline void check_render_input(const Vexa<T>& img) {
    if (!img.data || !img.width || !img.height || !img.depth || !img.dim)
        throw VexaArgumentException("VexaDisplay::_render_image() : Specified input image (%u,%u,%u,%u,%p) is empty.",
                                    img.width, img.height, img.depth, img.dim, (const void*)img.data);
}

// Converts an image of w x h pixels into a buffer of W x H pixels of the screen's format with
// convert(out): straight into it when the sizes agree, else into a buffer of the image's size
// that is then stretched by nearest neighbour.
template <typename Convert>
inline void convert_into_buffer(unsigned int w, unsigned int h, unsigned char* buffer, unsigned int W, unsigned int H,
                                unsigned int screen_bits, Convert convert) {
    if (w == W && h == H) {
        convert(buffer);
        return;
    }
    const unsigned int bytes = bytes_per_pixel(screen_bits);
    owned<unsigned char[]> converted(new unsigned char[(std::size_t)w * h * bytes]);
    convert(converted.get());
    vexa::_stretch_nearest(converted.get(), w, h, buffer, W, H, bytes);
}

}  // namespace detail

// Volumes become their projections and, on 8-bit screens, images are resized to the window and
// dithered to the palette first (without the lock); the conversion itself runs under the lock.
template <typename T> VexaDisplay& VexaDisplay::render(const Vexa<T>& img, bool skip_dither) {
    if (is_empty()) return *this;
    detail::check_render_input(img);
    X11State& x = vexa::X11attr();
    if (img.depth > 1)
        return render(img.get_projections2d(img.width / 2, img.height / 2, img.depth / 2, -100, -100, -100), false);
    if (x.screen_bits == 8 && (img.width != width || img.height != height))
        return render(detail::get_resize_nearest(img, (int)width, (int)height, 1, -100), false);
    if (x.screen_bits == 8 && !skip_dither && img.dim == 3) return render(detail::dither_to_cells(img), true);
    detail::display_lock lock(x.connection);
    if (x.screen_bits == 8 && colormap) _store_palette(img.dim);
    detail::convert_into_buffer(img.width, img.height, data, width, height, x.screen_bits, [&](unsigned char* out) {
        detail::render_pixels(img, normalization, min, max, x.screen_bits, x.msb_first, x.blue_first, out);
    });
    return *this;
}

// Takes the lock around _paint.
#if VEXA_DETAIL_WITH_DEFINITIONS
VEXA_DETAIL_HEADER_ONLY_INLINE VexaDisplay& VexaDisplay::paint(bool asynchronous) {
    if (is_empty()) return *this;
    detail::display_lock lock(vexa::X11attr().connection);
    _paint(asynchronous);
    return *this;
}
#endif

// Sends the buffer (or a synthetic full-window Expose for the event thread); lock held by the caller.
inline void VexaDisplay::_paint(bool asynchronous) {
    detail::assert_display_locked();
    if (is_closed) return;
    X11State& x = vexa::X11attr();
    if (asynchronous) {
        // Written only under the display lock.
        static XEvent event;
        std::memset(&event, 0, sizeof(event));
        event.xexpose.type = Expose;
        event.xexpose.serial = 0;
        event.xexpose.send_event = True;
        event.xexpose.display = x.connection;
        event.xexpose.window = window;
        event.xexpose.x = 0;
        event.xexpose.y = 0;
        event.xexpose.width = (int)width;
        event.xexpose.height = (int)height;
        event.xexpose.count = 0;
        XSendEvent(x.connection, window, False, 0L, &event);
        // Sent now rather than with the event thread's next request.
        XFlush(x.connection);
        return;
    }
    if (shminfo) XShmPutImage(x.connection, window, *x.gc, image, 0, 0, 0, 0, width, height, False);
    else XPutImage(x.connection, window, *x.gc, image, 0, 0, 0, 0, width, height);
    XSync(x.connection, False);
}

// One frame: convert, then paint at once.
template <typename T> VexaDisplay& VexaDisplay::display(const Vexa<T>& img) {
    if (is_empty()) assign(img.width, img.height, nullptr, 3, 3, false, false);
    render(img, false);
    paint(false);
    return *this;
}

// Separately compiled, rendering and showing the five images are instantiated once, by
// src/vexa_compiled.cpp; the other units only declare them.
#if defined(VEXA_SEPARATE_COMPILATION) && !defined(VEXA_DETAIL_COMPILING_LIBRARY)
#define VEXA_DETAIL_EXTERN_RENDER(T)                                                  \
    extern template VexaDisplay& VexaDisplay::render<T>(const Vexa<T>&, bool); \
    extern template VexaDisplay& VexaDisplay::display<T>(const Vexa<T>&);
VEXA_DETAIL_FOR_EACH_PIXEL_TYPE(VEXA_DETAIL_EXTERN_RENDER)
#undef VEXA_DETAIL_EXTERN_RENDER
#endif

}  // namespace vexa_library

#include "../detail/end.h"
#endif
