// fontgen: writes the packed glyph bitmaps of vexa's eight built-in fonts, once, as UTF-32 string
// literals in the table through which get_font picks one by size (vexa/draw/fonts/font_table.h,
// see write_table), and the headers of the public arrays (vexa/draw/fonts/font7x11.h and so on),
// each made from its literal when compiled.
//
//   fontgen OUTPUT_DIR
//
// Each font is taken from a freely licensed font of Debian's packages and rendered through
// FreeType: the four small cells from the hand-tuned X misc-fixed bitmap fonts (read as they
// are), the four large ones from DejaVu Sans Mono rasterised in monochrome with its hinting, at
// the largest pixel size whose glyphs all fit the cell. Every glyph of a font is placed in
// its cell with one common offset, so that baseline, ascent and descent agree across the font.
//
// Codes 33-126 and 161-255 are the ISO 8859-1 characters. Codes 128-159 hold the Windows-1252
// characters in the larger fonts (a hollow box for the five codes Windows-1252 leaves undefined)
// and stay blank in the two smallest. Codes 0-32, 127 and 160 are blank. The generator checks
// that every drawn code has ink, that no ink falls outside the cell, and fails otherwise.
//
// The output depends only on the source font files and the FreeType version: the interpreter
// and its options are fixed here rather than taken from the environment. Exit status 77 means
// that a source font is not installed (the test that compares the output skips then).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int missing_input_status = 77;

// Where Debian installs the source fonts, with the package that ships each.
struct SourceFont {
    const char* path;
    const char* package;
    const char* description;  // Written into the generated header: what the glyphs come from.
};

// The X misc-fixed fonts of xfonts-base, by cell size and full name.
#define VEXA_FONTGEN_MISC_FIXED(cell, xlfd)                                                                  \
    {"/usr/share/fonts/X11/misc/" cell ".pcf.gz", "xfonts-base",                                             \
     "the X misc-fixed " cell " bitmap font (" xlfd "),\n"                                                     \
     "// package xfonts-base. Licence: public domain (\"Public domain font. Share and enjoy.\")."}
const SourceFont misc_fixed_6x10 = VEXA_FONTGEN_MISC_FIXED("6x10", "-misc-fixed-medium-r-normal--10-100-75-75-c-60-iso10646-1");
const SourceFont misc_fixed_8x13 = VEXA_FONTGEN_MISC_FIXED("8x13", "-misc-fixed-medium-r-normal--13-120-75-75-c-80-iso10646-1");
const SourceFont misc_fixed_7x14 = VEXA_FONTGEN_MISC_FIXED("7x14", "-misc-fixed-medium-r-normal--14-130-75-75-c-70-iso10646-1");
const SourceFont misc_fixed_9x18 = VEXA_FONTGEN_MISC_FIXED("9x18", "-misc-fixed-medium-r-normal--18-120-100-100-c-90-iso10646-1");
#undef VEXA_FONTGEN_MISC_FIXED

const SourceFont dejavu_sans_mono = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "fonts-dejavu-core",
    "DejaVu Sans Mono (DejaVuSansMono.ttf), package fonts-dejavu-core, rasterised by FreeType in\n"
    "// monochrome with its hinting. Copyright (c) 2003 by Bitstream, Inc. All Rights Reserved.\n"
    "// Bitstream Vera is a trademark of Bitstream, Inc. DejaVu changes are in public domain.\n"
    "// Licence: the Bitstream Vera font licence (see vexa/draw/fonts/LICENSES); modified glyphs may\n"
    "// not be distributed under names containing \"Bitstream\" or \"Vera\"."};

// One built-in font: its cell, the blank columns the library adds after each glyph, where its
// glyphs come from, and whether it draws codes 128-159.
struct Target {
    const char* name;
    int width, height;
    int spacing_x;
    const SourceFont* source;
    int pixel_size;  // For bitmap fonts the strike's height; for outline fonts 0 = largest that fits.
    bool windows_1252;
};

// In the order get_font picks them: a size selects the first font whose cell is not lower
// than it, so the cell heights grow down the table (checked before anything is written).
// clang-format off
const Target targets[] = {
    {"font7x11", 7, 11, 1, &misc_fixed_6x10, 10, false},
    {"font10x13", 10, 13, 1, &misc_fixed_8x13, 13, false},
    {"font8x17", 8, 17, 1, &misc_fixed_7x14, 14, true},
    {"font10x19", 10, 19, 2, &misc_fixed_9x18, 18, true},
    {"font12x24", 12, 24, 2, &dejavu_sans_mono, 0, true},
    {"font16x32", 16, 32, 2, &dejavu_sans_mono, 0, true},
    {"font19x38", 19, 38, 3, &dejavu_sans_mono, 0, true},
    {"font29x57", 29, 57, 5, &dejavu_sans_mono, 0, true},
};
// clang-format on

// The Unicode characters of Windows-1252 codes 128-159; 0 marks the five undefined codes.
const unsigned int windows_1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The character drawn at a code (0 for a blank code, 0xFFFFFFFF for the replacement box).
unsigned int character_of(unsigned int code, bool windows_1252) {
    if (code <= 32 || code == 127 || code == 160) return 0;
    if (code >= 128 && code < 160) {
        if (!windows_1252) return 0;
        const unsigned int u = windows_1252_high[code - 128];
        return u ? u : 0xFFFFFFFFU;
    }
    return code;
}

// A rendered glyph: its ink as rows of 0/1 and its position relative to the pen on the baseline.
struct Glyph {
    int left = 0, top = 0;  // Column of the first ink column; rows above the baseline of the first row.
    int width = 0, rows = 0;
    std::vector<unsigned char> ink;
    bool has_ink() const {
        for (unsigned char v : ink)
            if (v) return true;
        return false;
    }
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fontgen: %s\n", what.c_str());
    std::exit(1);
}

// Owns the FreeType library handle for the whole run.
class FreeType {
  public:
    FreeType() {
        if (FT_Init_FreeType(&library_)) fail("cannot initialise FreeType");
        // The classic TrueType interpreter (version 35) applies the font's hints in both
        // directions, which gives the most even stems in monochrome; the default one (40) hints
        // only vertically and leaves stems of one and two pixels side by side. Setting it here
        // also keeps FREETYPE_PROPERTIES in the environment from changing the output.
        FT_UInt version = 35;
        if (FT_Property_Set(library_, "truetype", "interpreter-version", &version))
            fail("cannot select the TrueType interpreter");
    }
    ~FreeType() { FT_Done_FreeType(library_); }
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;
    FT_Library get() const { return library_; }

  private:
    FT_Library library_ = nullptr;
};

// Owns one face, set to one size.
class Face {
  public:
    Face(FT_Library library, const SourceFont& source, int pixel_size) {
        if (FT_New_Face(library, source.path, 0, &face_)) fail(std::string("cannot open ") + source.path);
        if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE)) fail(std::string("no Unicode map in ") + source.path);
        if (face_->num_fixed_sizes > 0 && !FT_IS_SCALABLE(face_)) {
            int found = -1;
            for (int i = 0; i < face_->num_fixed_sizes; ++i)
                if (face_->available_sizes[i].height == pixel_size) found = i;
            if (found < 0 || FT_Select_Size(face_, found)) fail(std::string("no strike of that height in ") + source.path);
        } else if (FT_Set_Pixel_Sizes(face_, 0, (FT_UInt)pixel_size)) {
            fail(std::string("cannot size ") + source.path);
        }
    }
    ~Face() { FT_Done_Face(face_); }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    // Renders one character in monochrome; false when the font lacks it.
    bool render(unsigned int character, Glyph& g) const {
        const FT_UInt index = FT_Get_Char_Index(face_, character);
        if (!index) return false;
        if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) return false;
        const FT_GlyphSlot slot = face_->glyph;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP) return false;
        const FT_Bitmap& b = slot->bitmap;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = (int)b.width;
        g.rows = (int)b.rows;
        g.ink.assign((std::size_t)g.width * g.rows, 0);
        for (int y = 0; y < g.rows; ++y) {
            const unsigned char* row = b.buffer + (std::ptrdiff_t)y * b.pitch;
            for (int x = 0; x < g.width; ++x) {
                unsigned char v;
                if (b.pixel_mode == FT_PIXEL_MODE_MONO) v = (row[x >> 3] >> (7 - (x & 7))) & 1;
                else if (b.pixel_mode == FT_PIXEL_MODE_GRAY) v = row[x] >= 128;
                else fail("unexpected bitmap format");
                g.ink[(std::size_t)y * g.width + x] = v;
            }
        }
        return true;
    }

  private:
    FT_Face face_ = nullptr;
};

// The 256 glyphs of one font, before they are placed in their cells.
struct GlyphSet {
    Glyph glyph[256];
    bool drawn[256] = {};  // Code has ink (a character or the replacement box).
    bool box[256] = {};    // Code gets the replacement box.
};

// Characters substituted when a source font has no ink for one: the soft hyphen is shown as a
// hyphen, as ISO 8859-1 terminals do.
unsigned int fallback_of(unsigned int character) { return character == 0xAD ? 0x2D : 0; }

// Renders every drawn code of a target at one pixel size.
GlyphSet render_set(const Face& face, const Target& t) {
    GlyphSet s;
    for (unsigned int code = 0; code < 256; ++code) {
        const unsigned int u = character_of(code, t.windows_1252);
        if (!u) continue;
        s.drawn[code] = true;
        if (u == 0xFFFFFFFFU) {
            s.box[code] = true;
            continue;
        }
        Glyph g;
        bool ok = face.render(u, g) && g.has_ink();
        if (!ok && fallback_of(u)) ok = face.render(fallback_of(u), g) && g.has_ink();
        if (!ok) {
            char what[160];
            std::snprintf(what, sizeof what, "%s: no ink for code %u (U+%04X) in %s", t.name, code, u, t.source->path);
            fail(what);
        }
        s.glyph[code] = g;
    }
    return s;
}

// The ink bounds of a glyph set relative to pen and baseline: columns [x0, x1), rows above the
// baseline (top, exclusive bottom).
struct Bounds {
    int x0 = 1 << 20, x1 = -(1 << 20), top = -(1 << 20), bottom = 1 << 20;
};

// Bounds of the ink of one glyph (not of its bitmap, which may have blank margins).
void add_ink_bounds(const Glyph& g, Bounds& b) {
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.ink[(std::size_t)y * g.width + x]) {
                b.x0 = std::min(b.x0, g.left + x);
                b.x1 = std::max(b.x1, g.left + x + 1);
                b.top = std::max(b.top, g.top - y);
                b.bottom = std::min(b.bottom, g.top - y - 1);
            }
}

Bounds bounds_of(const GlyphSet& s) {
    Bounds b;
    for (unsigned int code = 0; code < 256; ++code)
        if (s.drawn[code] && !s.box[code]) add_ink_bounds(s.glyph[code], b);
    return b;
}

bool fits(const Bounds& b, const Target& t) { return b.x1 - b.x0 <= t.width && b.top - b.bottom <= t.height; }

// A font's cells: 256 cells of width x height, 0/1.
struct Cells {
    int width, height;
    std::vector<unsigned char> bits;  // [code][y][x]
    unsigned char& at(unsigned int code, int x, int y) {
        return bits[((std::size_t)code * height + y) * width + x];
    }
};

// Places every glyph with the font's common offset: the ink of the whole font is centred in the
// cell, the spare column or row (if any) going to the right and the bottom.
Cells place(const GlyphSet& s, const Bounds& b, const Target& t) {
    Cells c{t.width, t.height, std::vector<unsigned char>((std::size_t)256 * t.width * t.height, 0)};
    const int pen_x = (t.width - (b.x1 - b.x0)) / 2 - b.x0;     // Cell column of the pen.
    const int baseline = (t.height - (b.top - b.bottom)) / 2 + b.top;  // Cell row just below the baseline.
    for (unsigned int code = 0; code < 256; ++code) {
        if (!s.drawn[code] || s.box[code]) continue;
        const Glyph& g = s.glyph[code];
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x) {
                if (!g.ink[(std::size_t)y * g.width + x]) continue;
                const int cx = pen_x + g.left + x, cy = baseline - g.top + y;
                if (cx < 0 || cx >= t.width || cy < 0 || cy >= t.height) {
                    char what[120];
                    std::snprintf(what, sizeof what, "%s: ink of code %u outside the cell", t.name, code);
                    fail(what);
                }
                c.at(code, cx, cy) = 1;
            }
    }
    // The replacement box spans the ink columns of 'H' and its rows from the cap height down to
    // the baseline: as tall as a capital, and plainly not a letter.
    int hx0 = t.width, hx1 = -1, hy0 = t.height, hy1 = -1;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            if (c.at('H', x, y)) {
                hx0 = std::min(hx0, x); hx1 = std::max(hx1, x);
                hy0 = std::min(hy0, y); hy1 = std::max(hy1, y);
            }
    // Its lines are as thick as the stem of 'H', so it has the weight of the letters around it.
    int stem = 0;
    while (hx0 + stem <= hx1 && c.at('H', hx0 + stem, hy0)) ++stem;
    stem = std::max(1, std::min(stem, (hx1 - hx0 + 1) / 4));
    for (unsigned int code = 0; code < 256; ++code) {
        if (!s.box[code]) continue;
        for (int y = hy0; y <= hy1; ++y)
            for (int x = hx0; x <= hx1; ++x)
                if (y < hy0 + stem || y > hy1 - stem || x < hx0 + stem || x > hx1 - stem) c.at(code, x, y) = 1;
    }
    return c;
}

// Renders a target: bitmap fonts at their strike, outline fonts at the largest pixel size whose
// glyphs all fit the cell.
Cells build(FT_Library library, const Target& t) {
    if (t.pixel_size) {
        const Face face(library, *t.source, t.pixel_size);
        const GlyphSet s = render_set(face, t);
        const Bounds b = bounds_of(s);
        if (!fits(b, t)) fail(std::string(t.name) + ": glyphs larger than the cell");
        return place(s, b, t);
    }
    for (int px = t.height; px > 4; --px) {
        const Face face(library, *t.source, px);
        const GlyphSet s = render_set(face, t);
        const Bounds b = bounds_of(s);
        if (fits(b, t)) {
            std::fprintf(stderr, "fontgen: %s rendered at %d pixels\n", t.name, px);
            return place(s, b, t);
        }
    }
    fail(std::string(t.name) + ": no pixel size fits the cell");
}

// Packs the cells as one wide bitmap of 256*W columns by H rows, row after row, each word
// filled from its most significant bit.
std::vector<std::uint32_t> pack(Cells& c) {
    std::vector<std::uint32_t> words;
    std::uint32_t word = 0;
    int used = 0;
    for (int y = 0; y < c.height; ++y)
        for (unsigned int code = 0; code < 256; ++code)
            for (int x = 0; x < c.width; ++x) {
                word = (word << 1) | c.at(code, x, y);
                if (++used == 32) {
                    words.push_back(word);
                    word = 0;
                    used = 0;
                }
            }
    if (used) fail("bit count not a multiple of 32");
    return words;
}

// Checks coverage: blank codes have no ink, drawn codes have some.
void check_coverage(Cells& c, const Target& t) {
    for (unsigned int code = 0; code < 256; ++code) {
        const bool drawn = character_of(code, t.windows_1252) != 0;
        bool ink = false;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) ink = ink || c.at(code, x, y);
        if (ink != drawn) {
            char what[100];
            std::snprintf(what, sizeof what, "%s: code %u %s", t.name, code, ink ? "has ink" : "has no ink");
            fail(what);
        }
    }
}

// Writes the header of one public array: the array is made from the font's literal in the table
// when compiled, so that the words are stored once.
void write_header(const std::string& dir, const Target& t, const std::vector<std::uint32_t>& words) {
    const std::string path = dir + "/" + t.name + ".h";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) fail("cannot write " + path);
    std::string guard = std::string("VEXA_DRAW_FONTS_") + t.name + "_H";
    for (char& ch : guard) ch = (char)std::toupper((unsigned char)ch);
    const unsigned int n = (unsigned int)words.size();
    std::fprintf(f,
                 "// Generated by tools/fontgen/fontgen.cpp: do not edit, run the generator instead.\n"
                 "//\n"
                 "// The %dx%d built-in font, %u words: 256 cells side by side as one bitmap of %d x %d\n"
                 "// pixels, rows top to bottom, each word filled from its most significant bit, 1 = ink.\n"
                 "// Glyphs from %s\n"
                 "// The words are those of detail::%s_words (font_table.h), copied into the array when compiled.\n",
                 t.width, t.height, n, 256 * t.width, t.height, t.source->description, t.name);
    std::fprintf(f, "#ifndef %s\n#define %s\n\n#include \"../../detail/begin.h\"\n\n#include \"font_table.h\"\n\n",
                 guard.c_str(), guard.c_str());
    std::fprintf(f, "namespace vexa_library {\nnamespace detail {\n\n");
    std::fprintf(f, "inline constexpr font_word_array<%u> %s_array = font_array<%u>(%s_words);\n\n", n, t.name, n, t.name);
    std::fprintf(f, "}  // namespace detail\n\nnamespace vexa {\n\n");
    std::fprintf(f, "inline constexpr const unsigned int (&%s)[%u] = detail::%s_array.words;\n", t.name, n, t.name);
    std::fprintf(f, "\n}  // namespace vexa\n}  // namespace vexa_library\n\n#include \"../../detail/end.h\"\n#endif\n");
    if (std::fclose(f)) fail("cannot write " + path);
}

// Writes the table of the fonts, in the order of targets[], with the cell and spacing of each and
// its words: the one place the words are stored. They are written as a UTF-32 string literal, one
// \x escape per word: a compiler reads such a literal as one token, some thirty times faster than
// the 29,664 integers of eight arrays, which every unit that includes the library would otherwise
// parse, whether it draws text or not. The public arrays, in their own headers for the programs
// that name them, are copied from the literals when compiled (font_array).
void write_table(const std::string& dir, const std::vector<std::vector<std::uint32_t>>& fonts) {
    const std::string path = dir + "/font_table.h";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) fail("cannot write " + path);
    std::fprintf(f,
                 "// Generated by tools/fontgen/fontgen.cpp: do not edit, run the generator instead.\n"
                 "//\n"
                 "// The built-in fonts by growing cell height, the order in which get_font picks one by size:\n"
                 "// the first font whose cell height is not below the size, the last for larger sizes. Each\n"
                 "// font's words are stored here once, as a UTF-32 string literal: one token for the compiler to\n"
                 "// read, not thousands. The public arrays (vexa::font7x11 and so on, in the headers beside this\n"
                 "// one) are copied from them when compiled.\n"
                 "#ifndef VEXA_DRAW_FONTS_FONT_TABLE_H\n#define VEXA_DRAW_FONTS_FONT_TABLE_H\n\n"
                 "#include \"../../detail/begin.h\"\n\n"
                 "#include <cstddef>\n\n"
                 "namespace vexa_library {\nnamespace detail {\n\n");
    const std::size_t count = sizeof(targets) / sizeof(targets[0]);
    for (std::size_t k = 0; k < count; ++k) {
        std::fprintf(f, "inline constexpr char32_t %s_words[] =\n    U\"", targets[k].name);
        for (std::size_t i = 0; i < fonts[k].size(); ++i) {
            if (i && i % 12 == 0) std::fprintf(f, "\"\n    U\"");
            std::fprintf(f, "\\x%X", (unsigned int)fonts[k][i]);
        }
        std::fprintf(f, "\";\n");
        std::fprintf(f, "static_assert(sizeof(%s_words) / sizeof(char32_t) == %u + 1, \"%s: %u words\");\n\n",
                     targets[k].name, (unsigned int)fonts[k].size(), targets[k].name, (unsigned int)fonts[k].size());
    }
    std::fprintf(f,
                 "// The words of a literal as 32-bit unsigned values, and its terminating zero: the public\n"
                 "// arrays, copied from the literals when compiled. A bit cast copies the whole literal at once,\n"
                 "// which costs a unit that includes them a few milliseconds, where a loop of constant\n"
                 "// evaluation over the words cost some 25.\n"
                 "template <std::size_t N> struct font_word_array {\n"
                 "    unsigned int words[N];\n"
                 "    unsigned int end;\n"
                 "};\n"
                 "template <std::size_t N> constexpr font_word_array<N> font_array(const char32_t (&literal)[N + 1]) {\n"
                 "    return __builtin_bit_cast(font_word_array<N>, literal);\n"
                 "}\n\n"
                 "// A built-in font: its packed bitmap, its cell and the blank columns after each glyph.\n"
                 "struct builtin_font {\n"
                 "    const char32_t* words;\n"
                 "    unsigned int width, height, spacing_x;\n"
                 "};\n\n"
                 "inline constexpr std::size_t builtin_font_count = %u;\n\n"
                 "inline constexpr builtin_font builtin_fonts[builtin_font_count] = {\n",
                 (unsigned int)count);
    for (const Target& t : targets)
        std::fprintf(f, "    {%s_words, %d, %d, %d},\n", t.name, t.width, t.height, t.spacing_x);
    std::fprintf(f,
                 "};\n\n}  // namespace detail\n}  // namespace vexa_library\n\n"
                 "#include \"../../detail/end.h\"\n#endif\n");
    if (std::fclose(f)) fail("cannot write " + path);
}

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fontgen OUTPUT_DIR\n");
        return 2;
    }
    for (const Target& t : targets)
        if (!file_exists(t.source->path)) {
            std::fprintf(stderr, "fontgen: source font %s is not installed (Debian package %s)\n", t.source->path,
                         t.source->package);
            return missing_input_status;
        }
    for (std::size_t i = 1; i < sizeof(targets) / sizeof(targets[0]); ++i)
        if (targets[i].height <= targets[i - 1].height) fail("the fonts are not in order of growing cell height");
    const FreeType freetype;
    std::vector<std::vector<std::uint32_t>> fonts;
    for (const Target& t : targets) {
        Cells c = build(freetype.get(), t);
        check_coverage(c, t);
        fonts.push_back(pack(c));
        write_header(argv[1], t, fonts.back());
    }
    write_table(argv[1], fonts);
    return 0;
}
