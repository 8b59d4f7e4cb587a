// A minimal PNG writer for 8-bit RGB pictures, with no library behind it: the image data go in
// stored (uncompressed) deflate blocks. Used by the tools and the tests to save pictures that a
// person looks at; files are larger than a compressing writer's, which does not matter there.
#ifndef VEXA_TOOLS_PNG_WRITER_H
#define VEXA_TOOLS_PNG_WRITER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace png_writer {

// CRC-32 of the PNG chunks (polynomial 0xEDB88320).
inline std::uint32_t crc32(const unsigned char* p, std::size_t n, std::uint32_t crc = 0xFFFFFFFFu) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

inline void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    out.push_back((unsigned char)(v >> 24));
    out.push_back((unsigned char)(v >> 16));
    out.push_back((unsigned char)(v >> 8));
    out.push_back((unsigned char)v);
}

// Appends one chunk: length, type, data, CRC of type and data.
inline void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    put32(out, (std::uint32_t)data.size());
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(&out[start], out.size() - start) ^ 0xFFFFFFFFu);
}

// Encodes width x height pixels given as interleaved R, G, B bytes, rows top to bottom.
inline std::vector<unsigned char> encode(unsigned int width, unsigned int height, const std::vector<unsigned char>& rgb) {
    std::vector<unsigned char> raw;  // each row: filter type 0, then the row's bytes
    for (unsigned int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + (std::ptrdiff_t)(y * width * 3), rgb.begin() + (std::ptrdiff_t)((y + 1) * width * 3));
    }
    std::vector<unsigned char> z = {0x78, 0x01};  // zlib header: deflate, no preset dictionary
    std::uint32_t a = 1, b = 0;                   // Adler-32 of the uncompressed data
    for (unsigned char c : raw) {
        a = (a + c) % 65521u;
        b = (b + a) % 65521u;
    }
    for (std::size_t pos = 0; pos < raw.size() || pos == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back((unsigned char)n);
        z.push_back((unsigned char)(n >> 8));
        z.push_back((unsigned char)~n);
        z.push_back((unsigned char)(~n >> 8));
        z.insert(z.end(), raw.begin() + (std::ptrdiff_t)pos, raw.begin() + (std::ptrdiff_t)(pos + n));
        pos += n;
        if (last) break;
    }
    put32(z, (b << 16) | a);

    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

// Writes the picture to a file; false when the file cannot be written.
inline bool write(const std::string& path, unsigned int width, unsigned int height, const std::vector<unsigned char>& rgb) {
    const std::vector<unsigned char> bytes = encode(width, height, rgb);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Interleaved RGB bytes of a planar 3-channel picture (channel planes of width*height bytes),
// each pixel enlarged to a scale x scale block.
inline std::vector<unsigned char> interleave(const unsigned char* planar, unsigned int width, unsigned int height,
                                             unsigned int scale = 1) {
    std::vector<unsigned char> rgb((std::size_t)width * scale * height * scale * 3);
    const std::size_t plane = (std::size_t)width * height;
    for (unsigned int y = 0; y < height * scale; ++y)
        for (unsigned int x = 0; x < width * scale; ++x)
            for (unsigned int c = 0; c < 3; ++c)
                rgb[((std::size_t)y * width * scale + x) * 3 + c] = planar[c * plane + (std::size_t)(y / scale) * width + x / scale];
    return rgb;
}

}  // namespace png_writer

#endif
