// Rendering checked against a real X server: the pixels the server holds after a paint, read back
// with XGetImage, for the server's own depth (24 bits with and without MIT-SHM, 16, 8), the 8-bit
// colormaps, the stretch to the window size and the asynchronous paint. Formats no Xvfb offers
// (MSB-first byte order, a blue-first visual, a 32-bit screen) are checked in the buffer by
// setting them in X11State for the duration of a test.
#include <cstdint>
#include <vector>

#include "display_support.h"

using namespace display_test;
using vexa_library::Vexa;

namespace {

// A w x h image of `dim` channels with values that differ per pixel and exceed 255, so that the
// low-8-bit mapping of mode 0 has work to do.
Vexa<unsigned int> pattern(unsigned int w, unsigned int h, unsigned int dim) {
    Vexa<unsigned int> img(w, h, 1, dim);
    const unsigned int n = w * h;
    for (unsigned int c = 0; c < dim; ++c)
        for (unsigned int i = 0; i < n; ++i) img.data[c * n + i] = 256u * (c + 3) + (i * (31u + 17u * c) + 7u * c) % 256u;
    return img;
}

// The pixel value the server should hold for 8-bit intensities r, g, b of a `dim`-channel image
// on a screen of `bits` (an index on 8 bits, 5-6-5 on 16, 0RGB on 24 and 32).
unsigned long server_pixel(unsigned int bits, unsigned int dim, unsigned int r, unsigned int g, unsigned int b) {
    if (dim == 1) g = b = r;
    if (dim == 2) b = 0;
    if (bits == 8) {
        if (dim == 1) return r;
        if (dim == 2) return (r & 0xF0) | (g >> 4);
        return (r & 0xE0) | ((g >> 5) << 2) | (b >> 6);
    }
    if (bits == 16) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    return ((unsigned long)r << 16) | (g << 8) | b;
}

// The expected server pixel of image pixel i in mode 0.
unsigned long expected_pixel(const Vexa<unsigned int>& img, unsigned int i, unsigned int bits) {
    const unsigned int n = img.width * img.height;
    const unsigned int r = img.data[i] & 0xFF;
    const unsigned int g = (img.dim >= 2 ? img.data[n + i] : img.data[i]) & 0xFF;
    const unsigned int b = (img.dim >= 3 ? img.data[2 * n + i] : img.data[i]) & 0xFF;
    return server_pixel(bits, img.dim, r, g, b);
}

// Sets X11State's format fields for the life of the object, under the display lock so that the
// event thread never sees them change, and restores them afterwards.
class FormatOverride {
  public:
    FormatOverride(unsigned int screen_bits, bool msb_first, bool blue_first) : x_(X11attr()) {
        XLockDisplay(x_.connection);
        saved_bits_ = x_.screen_bits;
        saved_msb_ = x_.msb_first;
        saved_blue_ = x_.blue_first;
        x_.screen_bits = screen_bits;
        x_.msb_first = msb_first;
        x_.blue_first = blue_first;
        XUnlockDisplay(x_.connection);
    }
    ~FormatOverride() {
        XLockDisplay(x_.connection);
        x_.screen_bits = saved_bits_;
        x_.msb_first = saved_msb_;
        x_.blue_first = saved_blue_;
        XUnlockDisplay(x_.connection);
    }
    FormatOverride(const FormatOverride&) = delete;
    FormatOverride& operator=(const FormatOverride&) = delete;

  private:
    X11State& x_;
    unsigned int saved_bits_ = 0;
    bool saved_msb_ = false, saved_blue_ = false;
};

class RenderX11Test : public DisplayTest {
  protected:
    // The whole drawing area of a window as the server holds it, one value per pixel.
    std::vector<unsigned long> read_back(Window w, unsigned int width, unsigned int height) {
        std::vector<unsigned long> pixels;
        XSync(peer_, 0);
        XImage* img = XGetImage(peer_, w, 0, 0, width, height, AllPlanes, ZPixmap);
        if (!img) return pixels;
        for (unsigned int y = 0; y < height; ++y)
            for (unsigned int x = 0; x < width; ++x) pixels.push_back(XGetPixel(img, (int)x, (int)y));
        XDestroyImage(img);
        return pixels;
    }

    // The colormap entries of an 8-bit window, as 16-bit components.
    std::vector<XColor> colormap_entries(Colormap colormap) {
        std::vector<XColor> colors(256);
        for (unsigned int i = 0; i < 256; ++i) colors[i].pixel = i;
        XQueryColors(peer_, colormap, colors.data(), 256);
        return colors;
    }
};

}  // namespace

// Mode 0 with one, two and three channels: after a synchronous paint the server holds exactly
// the converted pixels, whichever transfer (shared memory or the socket) the display uses.
TEST_F(RenderX11Test, ReadBackMatchesConversion) {
    VexaDisplay disp(40, 24, "render read-back", 0, 0, false, false);
    ASSERT_FALSE(disp.is_empty());
    const unsigned int bits = X11attr().screen_bits;
    EXPECT_EQ(disp.shminfo != nullptr, server_has_shm(X11attr().connection)) << "bits " << bits;
    for (unsigned int dim = 1; dim <= 3; ++dim) {
        SCOPED_TRACE(::testing::Message() << "bits " << bits << " dim " << dim);
        const Vexa<unsigned int> img = pattern(40, 24, dim);
        // On 8 bits the three-channel image would be dithered first; skip_dither shows the
        // conversion of the image itself.
        disp.render(img, true).paint(false);
        const std::vector<unsigned long> got = read_back(disp.window, 40, 24);
        ASSERT_EQ(got.size(), 40u * 24u);
        unsigned int mismatches = 0, first = 0;
        for (unsigned int i = 0; i < got.size(); ++i)
            if (got[i] != expected_pixel(img, i, bits) && !mismatches++) first = i;
        EXPECT_EQ(mismatches, 0u) << "first at pixel " << first << ": 0x" << std::hex << got[first] << " instead of 0x"
                                  << expected_pixel(img, first, bits);
    }
}

// On an 8-bit screen every render stores the colormap of the image's channel count.
TEST_F(RenderX11Test, EightBitColormapFollowsChannelCount) {
    VexaDisplay disp(16, 16, "render colormap", 0, 0, false, false);
    if (X11attr().screen_bits != 8) GTEST_SKIP() << "the server's depth is not 8";
    ASSERT_NE(disp.colormap, 0u);
    for (unsigned int dim : {1U, 2U, 3U}) {
        SCOPED_TRACE(::testing::Message() << "dim " << dim);
        // The synchronous paint flushes the colormap store to the server before the read.
        disp.render(pattern(16, 16, dim), true).paint(false);
        unsigned short red[256], green[256], blue[256];
        vexa_library::detail::palette8(dim, red, green, blue);
        const std::vector<XColor> colors = colormap_entries(disp.colormap);
        // The server keeps 8 bits per component (and replicates them on reading); every entry of
        // the palettes is a multiple of 256, so the high bytes must agree exactly.
        for (unsigned int i = 0; i < 256; ++i) {
            ASSERT_EQ(colors[i].red >> 8, red[i] >> 8) << "entry " << i;
            ASSERT_EQ(colors[i].green >> 8, green[i] >> 8) << "entry " << i;
            ASSERT_EQ(colors[i].blue >> 8, blue[i] >> 8) << "entry " << i;
        }
    }
}

// A 15x6 image on a 30x24 window: converted at its own size, then each pixel fills a 2x4 block.
TEST_F(RenderX11Test, StretchedImageFillsBlocks) {
    VexaDisplay disp(30, 24, "render stretch", 0, 0, false, false);
    const unsigned int bits = X11attr().screen_bits;
    if (bits == 8) GTEST_SKIP() << "8-bit screens resize the image by interpolation instead";
    const Vexa<unsigned int> img = pattern(15, 6, 3);
    disp.display(img);
    const std::vector<unsigned long> got = read_back(disp.window, 30, 24);
    ASSERT_EQ(got.size(), 30u * 24u);
    for (unsigned int y = 0; y < 24; ++y)
        for (unsigned int x = 0; x < 30; ++x)
            ASSERT_EQ(got[y * 30 + x], expected_pixel(img, (y / 4) * 15 + x / 2, bits)) << "at " << x << "," << y;
}

// paint(true) on a display with input level 0 still reaches the server, through the synthetic
// Expose that the event thread takes.
TEST_F(RenderX11Test, AsynchronousPaintReachesServer) {
    VexaDisplay disp(8, 8, "render async", 0, 0, false, false);
    const unsigned int bits = X11attr().screen_bits;
    Vexa<unsigned int> img(8, 8, 1, 1);
    img.fill(200u);
    disp.render(img).paint(true);
    const unsigned long want = server_pixel(bits, 1, 200, 200, 200);
    EXPECT_TRUE(eventually([&] { return window_pixel(disp.window, 7, 7) == want; }))
        << "pixel 0x" << std::hex << window_pixel(disp.window, 7, 7) << " instead of 0x" << want;
}

// Normalization through the display: mode 1 stores the image's range in the display's min and
// max and scales to it.
TEST_F(RenderX11Test, NormalizedRenderKeepsRange) {
    VexaDisplay disp(4, 1, "render mode 1", 1, 0, false, false);
    const unsigned int bits = X11attr().screen_bits;
    Vexa<unsigned int> img(4, 1, 1, 1);
    const unsigned int values[4] = {1000, 1100, 1200, 1400};
    for (unsigned int i = 0; i < 4; ++i) img.data[i] = values[i];
    disp.render(img).paint(false);
    EXPECT_EQ(disp.min, 1000.f);
    EXPECT_EQ(disp.max, 1400.f);
    const std::vector<unsigned long> got = read_back(disp.window, 4, 1);
    const unsigned int scaled[4] = {0, 63, 127, 255};  // (v - 1000) * 255 / 400, truncated
    ASSERT_EQ(got.size(), 4u);
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(got[i], server_pixel(bits, 1, scaled[i], scaled[i], scaled[i])) << "pixel " << i;
}

// Byte orders and visuals no Xvfb offers, checked in the buffer: an MSB-first server, a
// blue-first visual, and (on a 24-bit server, whose pixels have the same size) a 32-bit screen.
TEST_F(RenderX11Test, UnofferedFormatsInBuffer) {
    VexaDisplay disp(3, 1, "render formats", 0, 0, false, false);
    const unsigned int bits = X11attr().screen_bits;
    // Pixel 0 is (0xAB, 0xCD, 0xEF), pixel 1 (0x00, 0x10, 0x20), pixel 2 (0xFF, 0x80, 0x01); a
    // two-channel image has the first two of each.
    const auto image = [](unsigned int dim) {
        Vexa<unsigned int> f(3, 1, 1, dim);
        const unsigned int values[9] = {0x1AB, 0x00, 0xFF, 0x2CD, 0x10, 0x80, 0x3EF, 0x20, 0x01};
        for (unsigned int i = 0; i < 3 * dim; ++i) f.data[i] = values[i];
        return f;
    };
    struct Case {
        unsigned int bits, dim;
        bool msb, blue_first;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {24, 3, true, false, {0, 0xAB, 0xCD, 0xEF, 0, 0x00, 0x10, 0x20, 0, 0xFF, 0x80, 0x01}},
        {24, 3, false, true, {0xAB, 0xCD, 0xEF, 0, 0x00, 0x10, 0x20, 0, 0xFF, 0x80, 0x01, 0}},
        {24, 3, true, true, {0, 0xEF, 0xCD, 0xAB, 0, 0x20, 0x10, 0x00, 0, 0x01, 0x80, 0xFF}},
        {32, 3, false, false, {0xEF, 0xCD, 0xAB, 0, 0x20, 0x10, 0x00, 0, 0x01, 0x80, 0xFF, 0}},
        {32, 3, true, false, {0, 0xAB, 0xCD, 0xEF, 0, 0x00, 0x10, 0x20, 0, 0xFF, 0x80, 0x01}},
        // 5-6-5: 0xAE7D, 0x0084, 0xFC00 (blue-first: 0xEE75, 0x2080, 0x041F).
        {16, 3, true, false, {0xAE, 0x7D, 0x00, 0x84, 0xFC, 0x00}},
        {16, 3, false, true, {0x75, 0xEE, 0x80, 0x20, 0x1F, 0x04}},
        {16, 3, true, true, {0xEE, 0x75, 0x20, 0x80, 0x04, 0x1F}},
        // 3-3-2 index with red and blue exchanged: 0xFA, 0x20, 0x13.
        {8, 3, false, true, {0xFA, 0x20, 0x13}},
        // Two channels: channel 0 is red and channel 1 green on either visual, so on a blue-first
        // one channel 0 lies in the low field and the zero blue in the high one.
        {24, 2, false, false, {0, 0xCD, 0xAB, 0, 0, 0x10, 0x00, 0, 0, 0x80, 0xFF, 0}},
        {24, 2, false, true, {0xAB, 0xCD, 0, 0, 0x00, 0x10, 0, 0, 0xFF, 0x80, 0, 0}},
        {32, 2, true, true, {0, 0, 0xCD, 0xAB, 0, 0, 0x10, 0x00, 0, 0, 0x80, 0xFF}},
        // 5-6-5 blue-first: 0x0675, 0x0080, 0x041F.
        {16, 2, false, true, {0x75, 0x06, 0x80, 0x00, 0x1F, 0x04}},
        {16, 2, true, true, {0x06, 0x75, 0x00, 0x80, 0x04, 0x1F}},
        // The 16x16 table shows channel 0 as red and blue alike, on either visual.
        {8, 2, false, true, {0xAC, 0x01, 0xF8}},
    };
    unsigned int checked = 0;
    for (const Case& c : cases) {
        // Only formats with the server's pixel size fit the display's buffer.
        if (vexa_library::detail::bytes_per_pixel(c.bits) != vexa_library::detail::bytes_per_pixel(bits)) continue;
        SCOPED_TRACE(::testing::Message() << "as " << c.bits << " bits msb " << c.msb << " blue_first " << c.blue_first
                                          << " dim " << c.dim);
        {
            FormatOverride format(c.bits, c.msb, c.blue_first);
            disp.render(image(c.dim), true);
            EXPECT_EQ(std::vector<unsigned char>(disp.data, disp.data + c.bytes.size()), c.bytes);
        }
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}
