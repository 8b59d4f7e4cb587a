// The display's render, paint and display members against a real server: which buffer the
// conversion writes, the stretch to the window, the 8-bit colormaps, the synchronous and the
// asynchronous transfer (read back from the server), and display() on an empty display. The
// byte formats themselves are checked without a server in tests/test_render.cpp.
#include <cstring>
#include <vector>

#include "display_support.h"

using namespace display_test;
using vexa_library::Vexa;
using vexa_library::VexaArgumentException;
namespace vd = vexa_library::detail;

namespace {

unsigned int bytes_per_pixel() { return vd::bytes_per_pixel(X11attr().screen_bits); }

// The pixel value at (x, y) of a display's buffer, read the way the server reads it.
unsigned long buffer_pixel(const VexaDisplay& d, unsigned int x, unsigned int y) {
    const unsigned int bytes = bytes_per_pixel();
    const unsigned char* p = d.data + ((std::size_t)y * d.width + x) * bytes;
    unsigned long v = 0;
    for (unsigned int k = 0; k < bytes; ++k) {
        const unsigned int shift = X11attr().msb_first ? 8 * (bytes - 1 - k) : 8 * k;
        v |= (unsigned long)p[k] << shift;
    }
    return v;
}

// A three-channel image with distinct values per pixel and channel (0..255).
Vexa<unsigned int> pattern(unsigned int w, unsigned int h) {
    Vexa<unsigned int> img(w, h, 1, 3);
    for (unsigned int c = 0; c < 3; ++c)
        for (unsigned int y = 0; y < h; ++y)
            for (unsigned int x = 0; x < w; ++x) img(x, y, 0, c) = (x * 7 + y * 13 + c * 85) & 0xFF;
    return img;
}

class PaintTest : public DisplayTest {};

TEST_F(PaintTest, EmptyDisplayIgnoresEverything) {
    VexaDisplay d;
    Vexa<unsigned int> empty;
    d.render(empty);
    d.render(pattern(4, 4));
    d.paint(false);
    d.paint(true);
    EXPECT_TRUE(d.is_empty());
    EXPECT_EQ(d.data, nullptr);
}

TEST_F(PaintTest, EmptyImageIsRefusedAndTheBufferKept) {
    VexaDisplay d(8, 8, "empty images", 0, 3, false, true);
    const std::size_t bytes = (std::size_t)64 * bytes_per_pixel();
    std::memset(d.data, 0xAB, bytes);
    Vexa<unsigned int> none, no_width(3, 3, 1, 3);
    no_width.width = 0;  // a zero size with a buffer
    for (const Vexa<unsigned int>* img : {&none, &no_width}) {
        const std::string message =
            format_string("VexaDisplay::_render_image() : Specified input image (%u,%u,%u,%u,%p) is empty.",
                          img->width, img->height, img->depth, img->dim, (const void*)img->data);
        EXPECT_THROW_MSG(d.render(*img), VexaArgumentException, message.c_str());
    }
    no_width.width = 3;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < bytes; ++i) changed += d.data[i] != 0xAB;
    EXPECT_EQ(changed, 0u);
}

TEST_F(PaintTest, SameSizeImageIsConvertedStraightIntoTheBuffer) {
    VexaDisplay d(40, 30, "straight", 0, 3, false, false);
    Vexa<unsigned int> img = pattern(40, 30);
    d.render(img);
    std::vector<unsigned char> expected((std::size_t)40 * 30 * bytes_per_pixel());
    float lo = 0, hi = 0;
    const X11State& x = X11attr();
    if (x.screen_bits == 8) {
        // 8-bit screens dither three channels first; a one-channel image maps straight.
        const Vexa<unsigned int> grey = img.get_shared_channels(0, 0);
        d.render(grey);
        vd::render_pixels(grey, 0, lo, hi, x.screen_bits, x.msb_first, x.blue_first, expected.data());
    } else {
        vd::render_pixels(img, 0, lo, hi, x.screen_bits, x.msb_first, x.blue_first, expected.data());
    }
    EXPECT_EQ(std::memcmp(d.data, expected.data(), expected.size()), 0);
    if (x.screen_bits == 24 && !x.msb_first && !x.blue_first) {
        // Bytes B, G, R, 0 in memory.
        EXPECT_EQ(d.data[0], img(0, 0, 0, 2));
        EXPECT_EQ(d.data[1], img(0, 0, 0, 1));
        EXPECT_EQ(d.data[2], img(0, 0, 0, 0));
        EXPECT_EQ(d.data[3], 0);
    }
}

TEST_F(PaintTest, SmallerImageFillsTheWindowInBlocks) {
    if (X11attr().screen_bits == 8) GTEST_SKIP() << "8-bit screens resize the image, not the pixels";
    VexaDisplay d(300, 300, "stretch", 0, 3, false, true);
    const Vexa<unsigned int> img = pattern(150, 75);
    d.render(img);
    const unsigned int bytes = bytes_per_pixel();
    std::vector<unsigned char> small((std::size_t)150 * 75 * bytes);
    float lo = 0, hi = 0;
    const X11State& x = X11attr();
    vd::render_pixels(img, 0, lo, hi, x.screen_bits, x.msb_first, x.blue_first, small.data());
    unsigned int mismatches = 0;
    for (unsigned int y = 0; y < 300; ++y)
        for (unsigned int xx = 0; xx < 300; ++xx)
            mismatches += std::memcmp(d.data + ((std::size_t)y * 300 + xx) * bytes,
                                      small.data() + ((std::size_t)(y / 4) * 150 + xx / 2) * bytes, bytes) != 0;
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(PaintTest, NormalizationRangeIsRemembered) {
    VexaDisplay d(4, 1, "range", 1, 0, false, true);
    Vexa<unsigned int> img(4, 1, 1, 1);
    const unsigned int values[4] = {10, 200, 50, 100};
    for (unsigned int i = 0; i < 4; ++i) img.data[i] = values[i];
    d.render(img);
    EXPECT_EQ(d.min, 10.0f);
    EXPECT_EQ(d.max, 200.0f);
    d.normalization = 0;
    d.render(img);
    EXPECT_EQ(d.min, 0.0f);
    EXPECT_EQ(d.max, 0.0f);
}

TEST_F(PaintTest, SynchronousPaintReachesTheServer) {
    VexaDisplay d(64, 48, "sync", 0, 0, false, false);
    Vexa<unsigned int> img = pattern(64, 48);
    // 8-bit screens dither colour images; one channel shows the transfer alone.
    d.render(X11attr().screen_bits == 8 ? img.get_shared_channels(1, 1) : img).paint(false);
    const unsigned int points[][2] = {{0, 0}, {63, 0}, {0, 47}, {63, 47}, {17, 29}, {40, 5}};
    for (const auto& p : points)
        EXPECT_EQ(window_pixel(d.window, (int)p[0], (int)p[1]), buffer_pixel(d, p[0], p[1]))
            << "at " << p[0] << "," << p[1];
}

TEST_F(PaintTest, AsynchronousPaintIsDoneByTheEventThreadEvenAtLevel0) {
    for (unsigned int level : {0u, 3u}) {
        VexaDisplay d(32, 32, "async", 0, level, false, false);
        Vexa<unsigned int> img(32, 32, 1, 1, 200u);
        d.render(img);
        const unsigned long expected = buffer_pixel(d, 5, 5);
        ASSERT_NE(expected, 0u);
        d.paint(true);
        EXPECT_TRUE(eventually([&] { return window_pixel(d.window, 5, 5) == expected; })) << "level " << level;
    }
}

TEST_F(PaintTest, ClosedDisplayStillConvertsButDoesNotPaint) {
    VexaDisplay d(16, 16, "closed", 0, 3, false, true);
    Vexa<unsigned int> img(16, 16, 1, 1, 77u);
    d.render(img);
    EXPECT_NE(buffer_pixel(d, 3, 3), 0u);
    d.paint(false);
    d.paint(true);
    EXPECT_EQ(attributes(d.window).map_state, IsUnmapped);
}

TEST_F(PaintTest, DisplayOpensAWindowOfTheImageSize) {
    VexaDisplay d;
    Vexa<unsigned char> img(48, 24, 1, 1);
    for (unsigned int i = 0; i < img.size(); ++i) img.data[i] = (unsigned char)(i * 5);
    d.display(img);
    ASSERT_FALSE(d.is_empty());
    EXPECT_EQ(d.width, 48u);
    EXPECT_EQ(d.height, 24u);
    EXPECT_EQ(d.normalization, 3u);
    EXPECT_EQ(d.events, 3u);
    EXPECT_EQ(d.title, nullptr);
    EXPECT_FALSE(d.is_closed);
    // Mode 3 on unsigned char keeps the values; the window shows the buffer at once.
    std::vector<unsigned char> expected((std::size_t)48 * 24 * bytes_per_pixel());
    float lo = 0, hi = 0;
    const X11State& x = X11attr();
    vd::render_pixels(img, 0, lo, hi, x.screen_bits, x.msb_first, x.blue_first, expected.data());
    EXPECT_EQ(std::memcmp(d.data, expected.data(), expected.size()), 0);
    EXPECT_EQ(window_pixel(d.window, 47, 23), buffer_pixel(d, 47, 23));
    // A second call reuses the window.
    const Window w = d.window;
    d.display(img);
    EXPECT_EQ(d.window, w);
}

// The colormap of an 8-bit window as the server holds it.
std::vector<XColor> colormap_entries(Display* peer, Colormap colormap) {
    std::vector<XColor> colors(256);
    for (unsigned int i = 0; i < 256; ++i) colors[i].pixel = i;
    XQueryColors(peer, colormap, colors.data(), 256);
    return colors;
}

unsigned int colormap_mismatches(Display* peer, Colormap colormap, unsigned int dim) {
    unsigned short red[256], green[256], blue[256];
    vd::palette8(dim, red, green, blue);
    const std::vector<XColor> colors = colormap_entries(peer, colormap);
    // The server keeps as many bits per component as its visual has (bits_per_rgb) and reports
    // them scaled to 16 bits; the stored colour is compared at that resolution.
    const int bits = DefaultVisual(peer, DefaultScreen(peer))->bits_per_rgb;
    const unsigned int mask = (0xFFFFu << (16 - bits)) & 0xFFFFu;
    unsigned int bad = 0;
    for (unsigned int i = 0; i < 256; ++i)
        bad += (colors[i].red & mask) != (red[i] & mask) || (colors[i].green & mask) != (green[i] & mask) ||
               (colors[i].blue & mask) != (blue[i] & mask);
    if (bad) ADD_FAILURE() << "entry 1: " << colors[1].red << "," << colors[1].green << "," << colors[1].blue
                           << " expected " << red[1] << "," << green[1] << "," << blue[1] << " at " << bits << " bits";
    return bad;
}

TEST_F(PaintTest, EightBitColormapFollowsTheChannelCount) {
    VexaDisplay d(16, 16, "palette", 0, 3, false, false);
    if (X11attr().screen_bits != 8) {
        EXPECT_EQ(d.colormap, 0u);
        return;
    }
    ASSERT_NE(d.colormap, 0u);
    EXPECT_EQ(attributes(d.window).colormap, d.colormap);
    EXPECT_EQ(colormap_mismatches(peer_, d.colormap, 3), 0u);  // 3-3-2 from creation
    Vexa<unsigned int> grey(16, 16, 1, 1, 9u);
    d.render(grey).paint(false);  // the transfer syncs, so the store has reached the server
    EXPECT_EQ(colormap_mismatches(peer_, d.colormap, 1), 0u);
    Vexa<unsigned int> two(16, 16, 1, 2, 9u);
    d.render(two).paint(false);  // the transfer syncs, so the store has reached the server
    EXPECT_EQ(colormap_mismatches(peer_, d.colormap, 2), 0u);
    Vexa<unsigned int> three(16, 16, 1, 3, 9u);
    d.render(three).paint(false);  // the transfer syncs, so the store has reached the server
    EXPECT_EQ(colormap_mismatches(peer_, d.colormap, 3), 0u);
}

}  // namespace

namespace {

class ExposureTest : public DisplayTest {};

// Has the server expose a display, then lets another display take an asynchronous paint, which
// the event thread handles after anything the exposure queued: by then a display that selected
// Exposure has been repainted, one at level 0 not.
TEST_F(ExposureTest, ServerExposureRepaintsOnlyWhenExposureIsSelected) {
    const long masks[4] = {0L, 0x28000L, 0x28075L, 0x2807FL};
    VexaDisplay marker(8, 8, "marker", 0, 3, false, false);
    marker.move(400, 400);  // clear of the exposed display
    unsigned int shade = 10;
    // Every event queued before this call has been handled once it returns.
    auto handled_so_far = [&] {
        shade += 20;
        marker.render(Vexa<unsigned int>(8, 8, 1, 1, shade));
        const unsigned long marked = buffer_pixel(marker, 1, 1);
        marker.paint(true);
        return eventually([&] { return window_pixel(marker.window, 1, 1) == marked; });
    };
    for (unsigned int level : {3u, 0u}) {
        VexaDisplay d(64, 64, "exposed", 0, level, false, false);
        d.render(Vexa<unsigned int>(64, 64, 1, 1, 200u)).paint(false);
        const unsigned long painted = buffer_pixel(d, 10, 10);
        ASSERT_TRUE(eventually([&] { return attributes(d.window).all_event_masks == masks[level]; }));
        ASSERT_TRUE(handled_so_far());
        ASSERT_EQ(window_pixel(d.window, 10, 10), painted);

        // Clearing with exposures is a server exposure: the area goes to the background (black)
        // and every client that selected Exposure on the window gets an Expose event.
        XClearArea(peer_, d.window, 0, 0, 0, 0, 1);
        XSync(peer_, 0);
        ASSERT_TRUE(handled_so_far());
        if (level == 3)
            EXPECT_EQ(window_pixel(d.window, 10, 10), painted) << "level 3 repaints what the server exposed";
        else
            EXPECT_EQ(window_pixel(d.window, 10, 10), 0u) << "level 0 leaves the exposed area to the background";
    }
}

}  // namespace

namespace {

class RenderRoutingTest : public DisplayTest {
  protected:
    // The buffers of two displays of the same size hold the same pixels.
    static bool same_pixels(const VexaDisplay& a, const VexaDisplay& b) {
        return a.width == b.width && a.height == b.height &&
               std::memcmp(a.data, b.data, (std::size_t)a.width * a.height * bytes_per_pixel()) == 0;
    }
};

TEST_F(RenderRoutingTest, VolumeIsShownAsItsProjections) {
    Vexa<unsigned int> volume(20, 12, 6, 3);
    for (unsigned int i = 0; i < volume.size(); ++i) volume.data[i] = (i * 37) & 0xFF;
    const Vexa<unsigned int> projections = volume.get_projections2d(10, 6, 3, -100, -100, -100);
    VexaDisplay shown(projections.width, projections.height, "volume", 0, 0, false, true);
    VexaDisplay reference(projections.width, projections.height, "reference", 0, 0, false, true);
    shown.render(volume);
    reference.render(projections);
    EXPECT_TRUE(same_pixels(shown, reference));
}

TEST_F(RenderRoutingTest, EightBitScreensResizeAndDitherFirst) {
    if (X11attr().screen_bits != 8) GTEST_SKIP() << "only 8-bit screens resize and dither";
    Vexa<unsigned int> colour(30, 20, 1, 3);
    for (unsigned int i = 0; i < colour.size(); ++i) colour.data[i] = (i * 53) & 0xFF;
    VexaDisplay shown(30, 20, "dither", 0, 0, false, true), reference(30, 20, "reference", 0, 0, false, true);
    // A colour image at the window size is dithered to the palette, then shown undithered.
    const Vexa<unsigned int> no_palette;
    shown.render(colour);
    reference.render(colour.get_RGBtoLUT(no_palette, true, false), true);
    EXPECT_TRUE(same_pixels(shown, reference));
    // skip_dither takes the colours as they are.
    shown.render(colour, true);
    std::vector<unsigned char> plain((std::size_t)30 * 20);
    float lo = 0, hi = 0;
    vd::render_pixels(colour, 0, lo, hi, 8, false, false, plain.data());
    EXPECT_EQ(std::memcmp(shown.data, plain.data(), plain.size()), 0);
    // Another size is resized to the window (nearest, method 1) before anything else.
    Vexa<unsigned int> grey(13, 7, 1, 1);
    for (unsigned int i = 0; i < grey.size(); ++i) grey.data[i] = i * 3;
    shown.render(grey);
    reference.render(grey.get_resize(30, 20, 1, -100, 1, -1, false));
    EXPECT_TRUE(same_pixels(shown, reference));
}

}  // namespace
