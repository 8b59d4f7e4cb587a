// Draws the library's 40x38 logo and writes it as the run-length records that the library
// decodes (vexa/draw/logo/logo40x38.h).
//
// The picture is three shaded blobs, the Blobs Editor's own subject: a field of Gaussian bumps
// whose level sets give each blob a solid body, a dark rim and a specular highlight, on a
// rounded dark tile that sits on the dialog's gray. It is rendered with 4x4 supersampling in
// double precision; only the resulting bytes matter, and they are committed.
//
// Usage: logogen HEADER [PNG [SCALE]]
//   HEADER  the C++ header to write
//   PNG     optionally, an enlarged picture to look at (SCALE times, default 8)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/png_writer.h"

namespace {

constexpr int width = 40, height = 38;

struct Colour {
    double r, g, b;
};

Colour mix(const Colour& a, const Colour& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

struct Blob {
    double x, y, radius;
    Colour colour;
};

// The three blobs: a large warm one, a green one above right, a blue one below right.
const Blob blobs[] = {
    {14.5, 22.0, 8.0, {235, 92, 52}},
    {28.0, 12.5, 6.0, {70, 200, 110}},
    {29.0, 27.5, 5.5, {70, 130, 240}},
};

const Colour dialog_gray = {200, 200, 200};
const Colour tile_top = {46, 52, 88}, tile_bottom = {18, 20, 38};
const Colour rim = {12, 12, 20};

// Coverage of the rounded tile at a point: 1 inside, 0 outside (corner radius 7).
bool inside_tile(double x, double y) {
    const double r = 7.0;
    const double cx = x < r ? r : x > width - r ? width - r : x;
    const double cy = y < r ? r : y > height - r ? height - r : y;
    const double dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}

// The colour of one sample point of the picture.
Colour sample(double x, double y) {
    if (!inside_tile(x, y)) return dialog_gray;
    Colour background = mix(tile_top, tile_bottom, y / height);

    // The field: a sum of Gaussian bumps, each weighing its blob's colour.
    double field = 0, wr = 0, wg = 0, wb = 0;
    for (const Blob& b : blobs) {
        const double dx = x - b.x, dy = y - b.y;
        const double f = std::exp(-(dx * dx + dy * dy) / (b.radius * b.radius));
        field += f;
        wr += f * b.colour.r;
        wg += f * b.colour.g;
        wb += f * b.colour.b;
    }
    const double body = 0.50, edge = 0.38;
    if (field < edge) {
        // A soft glow of the blobs on the tile.
        const double glow = field / edge * 0.25;
        return mix(background, {wr / (field + 1e-9), wg / (field + 1e-9), wb / (field + 1e-9)}, glow);
    }
    if (field < body) return rim;
    Colour c = {wr / field, wg / field, wb / field};
    // Shading: darker near the rim, lighter toward the middle of each body.
    const double depth = std::min(1.0, (field - body) / 0.6);
    c = mix(mix(c, {0, 0, 0}, 0.35), c, 0.45 + 0.55 * depth);
    // A specular highlight up and to the left of each blob's centre.
    for (const Blob& b : blobs) {
        const double hx = b.x - 0.35 * b.radius, hy = b.y - 0.40 * b.radius;
        const double d2 = (x - hx) * (x - hx) + (y - hy) * (y - hy);
        const double h = std::exp(-d2 / (0.09 * b.radius * b.radius));
        c = mix(c, {255, 255, 255}, 0.85 * h);
    }
    return c;
}

// The picture, planar like a Vexa<unsigned char> of 40x38x1x3.
std::vector<unsigned char> draw() {
    std::vector<unsigned char> planar((std::size_t)width * height * 3);
    const int n = 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    const Colour c = sample(x + (sx + 0.5) / n, y + (sy + 0.5) / n);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            const double k = 1.0 / (n * n);
            const std::size_t i = (std::size_t)y * width + x, plane = (std::size_t)width * height;
            planar[i] = (unsigned char)std::lround(std::min(255.0, r * k));
            planar[plane + i] = (unsigned char)std::lround(std::min(255.0, g * k));
            planar[2 * plane + i] = (unsigned char)std::lround(std::min(255.0, b * k));
        }
    return planar;
}

// Run-length records of four bytes (length, red, green, blue) in storage order, runs of at most
// 255 pixels, ending exactly at the last pixel.
std::vector<unsigned char> encode(const std::vector<unsigned char>& planar) {
    std::vector<unsigned char> records;
    const std::size_t plane = (std::size_t)width * height;
    for (std::size_t i = 0; i < plane;) {
        std::size_t run = 1;
        while (i + run < plane && run < 255 && planar[i + run] == planar[i] && planar[plane + i + run] == planar[plane + i] &&
               planar[2 * plane + i + run] == planar[2 * plane + i])
            ++run;
        records.push_back((unsigned char)run);
        records.push_back(planar[i]);
        records.push_back(planar[plane + i]);
        records.push_back(planar[2 * plane + i]);
        i += run;
    }
    return records;
}

bool write_header(const std::string& path, const std::vector<unsigned char>& records) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f,
                 "// Generated by tools/logogen from the picture it draws; do not edit. Regenerate with\n"
                 "//   logogen vexa/draw/logo/logo40x38.h docs/logo40x38.png\n"
                 "//\n"
                 "// The 40x38 logo of the error dialog as run-length records of four bytes: run length, red,\n"
                 "// green, blue. The runs cover the %d pixels in storage order (x fastest) and end exactly at\n"
                 "// the last one.\n"
                 "#ifndef VEXA_DRAW_LOGO_LOGO40X38_H\n"
                 "#define VEXA_DRAW_LOGO_LOGO40X38_H\n\n"
                 "#include \"../../detail/begin.h\"\n\n"
                 "namespace vexa_library {\n"
                 "namespace vexa {\n\n"
                 "// %zu records.\n"
                 "inline constexpr unsigned char logo40x38[%zu] = {\n",
                 width * height, records.size() / 4, records.size());
    for (std::size_t i = 0; i < records.size(); i += 4) {
        if (i % 32 == 0) std::fprintf(f, "   ");
        std::fprintf(f, " %u,%u,%u,%u,", records[i], records[i + 1], records[i + 2], records[i + 3]);
        if (i % 32 == 28 || i + 4 == records.size()) std::fprintf(f, "\n");
    }
    std::fprintf(f,
                 "};\n\n"
                 "}  // namespace vexa\n"
                 "}  // namespace vexa_library\n\n"
                 "#include \"../../detail/end.h\"\n"
                 "#endif\n");
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: logogen HEADER [PNG [SCALE]]\n");
        return 2;
    }
    const std::vector<unsigned char> planar = draw();
    if (!write_header(argv[1], encode(planar))) {
        std::fprintf(stderr, "logogen: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc >= 3) {
        const unsigned int scale = argc >= 4 ? (unsigned int)std::atoi(argv[3]) : 8U;
        if (!png_writer::write(argv[2], width * scale, height * scale, png_writer::interleave(planar.data(), width, height, scale))) {
            std::fprintf(stderr, "logogen: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}
