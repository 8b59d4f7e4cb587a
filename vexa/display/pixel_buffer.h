// The pixel buffer of a display: an XImage in the screen's own format over a System V
// shared-memory segment that the server attaches too (MIT-SHM), or over a plain block when the
// server cannot share memory with us. Each piece is held by an RAII type, so that an exception
// on the way leaks no image, block or segment.
//
// Lock rules: everything here sends requests on the shared connection and runs inside the
// caller's hold of the display lock (creation, destruction, resizing).
#ifndef VEXA_DISPLAY_PIXEL_BUFFER_H
#define VEXA_DISPLAY_PIXEL_BUFFER_H

#include "../detail/begin.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <new>

#include "../detail/owned.h"
#include "render.h"
#include "x11_state.h"

namespace vexa_library {
namespace detail {

// Destroys an XImage at the end of a scope (which frees its data when the image owns it).
struct ximage_deleter {
    void operator()(XImage* image) const {
        if (image) XDestroyImage(image);
    }
};
typedef detail::owned<XImage, ximage_deleter> ximage_ptr;

// An XImage over a plain block from malloc; the image owns the block. The block is zeroed.
inline ximage_ptr create_plain_image(Display* connection, unsigned int width, unsigned int height) {
    const X11State& x = vexa::X11attr();
    const std::size_t size = (std::size_t)width * height * bytes_per_pixel(x.screen_bits);
    char* block = static_cast<char*>(std::calloc(size ? size : 1, 1));
    if (!block) throw std::bad_alloc();
    const int screen = DefaultScreen(connection);
    XImage* image = XCreateImage(connection, DefaultVisual(connection, screen), x.screen_bits, ZPixmap, 0, block,
                                 width, height, 8, 0);
    if (!image) {
        std::free(block);
        throw std::bad_alloc();
    }
    return ximage_ptr(image);
}

// A System V segment attached in this process, detached at the end of a scope unless handed on.
class shm_attachment {
  public:
    shm_attachment() = default;
    ~shm_attachment() {
        if (address_) shmdt(address_);
        if (id_ != -1 && !removed_) shmctl(id_, IPC_RMID, nullptr);
    }
    shm_attachment(const shm_attachment&) = delete;
    shm_attachment& operator=(const shm_attachment&) = delete;

    // Creates a private segment readable and writable by this user only, and attaches it.
    bool create(std::size_t size) {
        id_ = shmget(IPC_PRIVATE, size, 0600 | IPC_CREAT);
        if (id_ == -1) return false;
        void* address = shmat(id_, nullptr, 0);
        if (address == (void*)-1) return false;
        address_ = static_cast<char*>(address);
        return true;
    }
    // Marks the segment for removal; it lives on until both sides have detached.
    void mark_removed() {
        if (id_ != -1 && !removed_) removed_ = shmctl(id_, IPC_RMID, nullptr) == 0;
    }
    int id() const { return id_; }
    char* address() const { return address_; }
    void release() {
        address_ = nullptr;
        id_ = -1;
    }

  private:
    int id_ = -1;
    char* address_ = nullptr;
    bool removed_ = false;
};

// The pixel buffer of a display: an XImage in the screen's format and, with MIT-SHM, the
// shared-memory segment behind it. Releasing follows the order the server needs: detach the
// segment from the server, destroy the image, detach locally.
class pixel_buffer {
  public:
    pixel_buffer() = default;
    // Takes over an image and its segment record (either may be null).
    pixel_buffer(XImage* image, XShmSegmentInfo* shminfo) : image_(image), shminfo_(shminfo) {}
    ~pixel_buffer() { reset(); }
    pixel_buffer(const pixel_buffer&) = delete;
    pixel_buffer& operator=(const pixel_buffer&) = delete;

    // Makes a buffer of width x height pixels: shared memory when allowed and when it works,
    // else an ordinary image. `attach_handler` is the X error handler installed around the
    // server's attach; it clears X11State::shm_ok on any error. Throws std::bad_alloc only when
    // no buffer can be had at all.
    void create(unsigned int width, unsigned int height, bool try_shared, XErrorHandler attach_handler) {
        assert_display_locked();
        reset();
        if (try_shared && create_shared(width, height, attach_handler)) return;
        image_ = create_plain_image(vexa::X11attr().connection, width, height).release();
    }
    XImage* image() const { return image_; }
    XShmSegmentInfo* shminfo() const { return shminfo_; }
    unsigned char* data() const { return image_ ? reinterpret_cast<unsigned char*>(image_->data) : nullptr; }
    // Hands the image and the record to the caller, which becomes responsible for them.
    void release() {
        image_ = nullptr;
        shminfo_ = nullptr;
    }
    // Frees everything held.
    void reset() {
        if (!image_ && !shminfo_) return;
        assert_display_locked();
        Display* const connection = vexa::X11attr().connection;
        if (shminfo_) {
            XShmDetach(connection, shminfo_);
            if (image_) {
                image_->data = nullptr;  // the segment is not the image's to free
                XDestroyImage(image_);
            }
            shmdt(shminfo_->shmaddr);
            // Marked for removal when it was attached; a repeat is harmless and covers the rest.
            shmctl(shminfo_->shmid, IPC_RMID, nullptr);
            delete shminfo_;
            // The segment ends once the server has processed the detach: make that now, on
            // every path (destruction, resizing, a failed resize), not at some later request.
            XSync(connection, False);
        } else if (image_) {
            XDestroyImage(image_);
        }
        image_ = nullptr;
        shminfo_ = nullptr;
    }

  private:
    // The MIT-SHM attempt; on any failure everything made so far is undone and false returned.
    bool create_shared(unsigned int width, unsigned int height, XErrorHandler attach_handler) {
        X11State& x = vexa::X11attr();
        Display* const connection = x.connection;
        if (!XShmQueryExtension(connection)) return false;
        const std::size_t bytes = bytes_per_pixel(x.screen_bits);
        detail::owned<XShmSegmentInfo> info(new XShmSegmentInfo());
        const int screen = DefaultScreen(connection);
        ximage_ptr image(XShmCreateImage(connection, DefaultVisual(connection, screen), x.screen_bits, ZPixmap,
                                         nullptr, info.get(), width, height));
        if (!image) return false;
        // The server pads shared rows to its scanline unit; the buffer must have no gap between
        // rows, so a padded layout (narrow 8- and 16-bit images) takes the ordinary transfer.
        if ((std::size_t)image->bytes_per_line != (std::size_t)width * bytes) {
            image->data = nullptr;
            return false;
        }
        shm_attachment segment;
        if (!segment.create((std::size_t)width * height * bytes)) {
            image->data = nullptr;
            return false;
        }
        info->shmid = segment.id();
        info->shmaddr = image->data = segment.address();
        info->readOnly = False;
        // Errors of earlier requests still on their way (about a window another client destroyed,
        // say) must reach the ordinary handler, not be taken for a failed attach: a segment the
        // server did attach would then never be detached from it.
        XSync(connection, False);
        x.shm_ok = true;
        XErrorHandler previous = XSetErrorHandler(attach_handler);
        const Status attached = XShmAttach(connection, info.get());
        XSync(connection, False);
        XSetErrorHandler(previous);
        if (!attached || !x.shm_ok) {
            image->data = nullptr;
            return false;  // the segment's holder detaches and removes it
        }
        // The server holds its own attachment now: marking the segment for removal at once means
        // it cannot outlive the process, however that ends.
        segment.mark_removed();
        segment.release();
        image_ = image.release();
        shminfo_ = info.release();
        return true;
    }

    XImage* image_ = nullptr;
    XShmSegmentInfo* shminfo_ = nullptr;
};

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
