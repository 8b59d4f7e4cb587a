// Legibility of the built-in fonts: lines of text drawn with every font, fixed and variable
// width, are enlarged and read back by an OCR engine (tesseract), which must find exactly the
// words that were drawn. Skipped, with a message, where tesseract or its English data is absent.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"

using namespace vexa_library;

namespace {

// Runs a shell command and returns what it printed on standard output (empty when it failed).
std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int s = pclose(p);
    if (status) *status = s;
    return out;
}

// Why OCR cannot run here, or an empty string when it can.
std::string ocr_unavailable() {
    int status = 0;
    const std::string langs = run("tesseract --list-langs 2>&1", &status);
    if (status != 0) return "tesseract is not installed (Debian package tesseract-ocr)";
    if (langs.find("\neng") == std::string::npos)
        return "tesseract has no English data (Debian package tesseract-ocr-eng)";
    return "";
}

// A temporary directory removed with its files when the test ends.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/vexa_font_ocr_XXXXXX";
        if (mkdtemp(name)) path_ = name;
    }
    ~TempDir() {
        if (!path_.empty() && !std::getenv("VEXA_OCR_KEEP")) run("rm -rf '" + path_ + "'");
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Draws one line of text, black on white, with the glyph masks of a font, on a margin of a few
// cells so that the engine sees a line on a page.
Vexa<unsigned char> draw_line(const VexaList<unsigned char>& font, const std::string& text) {
    unsigned int width = 0;
    for (const char ch : text) width += font[(unsigned char)ch].width;
    const unsigned int margin = font[' '].height;
    Vexa<unsigned char> page(width + 2 * margin, font[' '].height + 2 * margin, 1, 1, 255);
    unsigned int pen = margin;
    for (const char ch : text) {
        const Vexa<unsigned char>& mask = font[256 + (unsigned char)ch];
        for (unsigned int y = 0; y < mask.height; ++y)
            for (unsigned int x = 0; x < mask.width; ++x)
                if (mask(x, y)) page(pen + x, margin + y) = 0;
        pen += mask.width;
    }
    return page;
}

bool write_pgm(const std::string& path, const Vexa<unsigned char>& img) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P5\n%u %u\n255\n", img.width, img.height);
    const bool ok = std::fwrite(img.data, 1, img.size(), f) == img.size();
    return std::fclose(f) == 0 && ok;
}

// The words of a text, separated by single spaces.
std::string words_of(const std::string& text) {
    std::string out;
    bool space = false;
    for (const char ch : text) {
        if (ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r' || ch == '\f') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += ch;
    }
    return out;
}

}  // namespace

TEST(FontOcr, EveryFontReadsBack) {
    const std::string why = ocr_unavailable();
    if (!why.empty()) GTEST_SKIP() << "OCR check skipped: " << why;
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // Pangrams and words of the editor's help text. Left out are punctuation (the engine takes
    // the small diamond dots of the bitmap fonts for commas), the digit 0 (it takes a dotted or
    // slashed zero for an 8) and words outside its dictionary (it reads "Vexa" as "VYexa" in
    // several fonts): a reader tells all of these apart at once.
    const char* const lines[] = {
        "The quick brown fox jumps over the lazy dog",
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
        "Left mouse button Create and Move Blob",
        "Right mouse button Remove nearest Blob",
        "Colors and size of Appearing Blobs are randomly chosen",
        "Press mouse button to start",
        "123456789",
    };
    const unsigned int sizes[8] = {11, 13, 17, 19, 24, 32, 38, 57};
    for (const unsigned int size : sizes)
        for (const bool variable : {false, true}) {
            const VexaList<unsigned char> font = VexaList<unsigned char>::get_font(size, variable);
            const unsigned int height = font[' '].height;
            // Enlarged with linear interpolation to lines of about 20 pixels: the engine is
            // trained on print, and reads soft edges better than square pixels.
            const unsigned int factor = (20 + height - 1) / height;
            for (std::size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i) {
                const char* const line = lines[i];
                const Vexa<unsigned char> page = draw_line(font, line);
                const Vexa<unsigned char> big = page.get_resize(-100 * (int)factor, -100 * (int)factor, -100, -100, 3);
                const std::string base = dir.path() + "/size" + std::to_string(size) + (variable ? "v" : "f") + "_" +
                                         std::to_string(i);
                ASSERT_TRUE(write_pgm(base + ".pgm", big));
                int status = 0;
                const std::string read =
                    run("OMP_THREAD_LIMIT=1 tesseract '" + base + ".pgm' stdout --psm 7 -l eng 2>/dev/null", &status);
                ASSERT_EQ(status, 0) << "tesseract failed on " << base;
                EXPECT_EQ(words_of(read), words_of(line)) << "size " << size << (variable ? " variable" : " fixed")
                                                          << " width, enlarged " << factor << "x: " << base << ".pgm";
            }
        }
}
