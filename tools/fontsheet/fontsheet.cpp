// fontsheet: draws every built-in font into picture sheets, to judge the glyphs by eye.
//
//   fontsheet OUTPUT_DIR
//
// For each of the eight fonts, fixed and variable width, writes OUTPUT_DIR/<font>-<width>.pgm:
// the codes 32-255 in rows of 32 (fixed width) or as running lines (variable width), followed by
// sample sentences, black on white at 1x; and OUTPUT_DIR/samples.pgm, one sentence in each
// variable-width font. make_sheets.sh turns them into PNGs at 1x and enlarged.
#include <cstdio>
#include <string>
#include <vector>

#include <vexa/Vexa>

using namespace vexa_library;

namespace {

// A growing page of grey levels, white at first.
struct Page {
    unsigned int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    void ensure(unsigned int w, unsigned int h) {
        if (w <= width && h <= height) return;
        const unsigned int nw = std::max(w, width), nh = std::max(h, height);
        std::vector<unsigned char> grown((std::size_t)nw * nh, 255);
        for (unsigned int y = 0; y < height; ++y)
            for (unsigned int x = 0; x < width; ++x) grown[(std::size_t)y * nw + x] = pixels[(std::size_t)y * width + x];
        pixels.swap(grown);
        width = nw;
        height = nh;
    }
};

// Draws the glyph of one code with its top-left corner at (x, y); returns its advance.
unsigned int put_glyph(Page& page, const VexaList<unsigned char>& font, unsigned char code, unsigned int x,
                       unsigned int y) {
    const Vexa<unsigned char>& mask = font[256 + code];
    page.ensure(x + mask.width, y + mask.height);
    for (unsigned int j = 0; j < mask.height; ++j)
        for (unsigned int i = 0; i < mask.width; ++i)
            if (mask(i, j)) page.pixels[(std::size_t)(y + j) * page.width + x + i] = 0;
    return mask.width;
}

// Draws a line of text; returns its width.
unsigned int put_text(Page& page, const VexaList<unsigned char>& font, const std::string& text, unsigned int x,
                      unsigned int y) {
    unsigned int pen = x;
    for (const char ch : text) pen += put_glyph(page, font, (unsigned char)ch, pen, y);
    return pen - x;
}

bool write_pgm(const std::string& path, const Page& page) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P5\n%u %u\n255\n", page.width, page.height);
    const bool ok = std::fwrite(page.pixels.data(), 1, page.pixels.size(), f) == page.pixels.size();
    return std::fclose(f) == 0 && ok;
}

const char* const samples[] = {
    "The quick brown fox jumps over the lazy dog. 0123456789",
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG! (a+b)*c/d = 42; x<y>z [ok] {}",
    "Vexa Blobs Editor -- * Left mouse button : Create and Move Blob.",
    "illicit 1Il| O0o rn m cl d, .,;:'\"`~^ #$%&@ \\_ Mmmm Wwww",
    "\xC0l\xE0 \xE9t\xE9 na\xEFve fa\xE7" "ade \xFC\xF6\xE4\xDF \xA9 \xAE \xB0 \xB1 \xBD \xBF\xA1 \xAB\xBB \xD8\xF8 \xC5\xE5",
    "\x80 \x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"
    " [\x81\x8D\x8F\x90\x9D]",
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fontsheet OUTPUT_DIR\n");
        return 2;
    }
    const unsigned int sizes[8] = {11, 13, 17, 19, 24, 32, 38, 57};
    const char* const names[8] = {"font7x11", "font10x13", "font8x17", "font10x19",
                                  "font12x24", "font16x32", "font19x38", "font29x57"};
    Page samples_page;
    unsigned int samples_y = 4;
    for (int i = 0; i < 8; ++i)
        for (const bool variable : {false, true}) {
            const VexaList<unsigned char> font = VexaList<unsigned char>::get_font(sizes[i], variable);
            const unsigned int line = font[' '].height, margin = 4;
            Page page;
            unsigned int y = margin;
            // The character table: 7 rows of 32 codes, 32 to 255.
            for (unsigned int row = 0; row < 7; ++row, y += line) {
                unsigned int x = margin;
                for (unsigned int col = 0; col < 32; ++col) {
                    x += put_glyph(page, font, (unsigned char)(32 + row * 32 + col), x, y);
                    if (variable) x += 1 + line / 8;  // Keep variable-width codes apart.
                }
            }
            y += line / 2;
            for (const char* s : samples) {
                put_text(page, font, s, margin, y);
                y += line;
            }
            page.ensure(page.width + margin, y + margin);
            if (variable) {
                const std::string label = std::string(names[i] + 4) + ": The quick brown fox jumps over the lazy dog.";
                put_text(samples_page, font, label, margin, samples_y);
                samples_y += line + 2;
            }
            const std::string path = std::string(argv[1]) + "/" + names[i] + (variable ? "-variable" : "-fixed") + ".pgm";
            if (!write_pgm(path, page)) {
                std::fprintf(stderr, "fontsheet: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    samples_page.ensure(samples_page.width + 4, samples_y + 2);
    if (!write_pgm(std::string(argv[1]) + "/samples.pgm", samples_page)) {
        std::fprintf(stderr, "fontsheet: cannot write the samples\n");
        return 1;
    }
    return 0;
}
