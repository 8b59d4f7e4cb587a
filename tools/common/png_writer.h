// A minimal PNG writer for 8-bit RGB pictures, with no library behind it: the image data are
// compressed with a small deflate encoder (fixed Huffman codes, greedy matches found through a
// hash of three bytes). Used by the tools and the tests to save pictures that a person looks at.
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

// Appends bits to a deflate stream, least significant bit first.
class bit_writer {
  public:
    explicit bit_writer(std::vector<unsigned char>& out) : out_(out) {}
    void bits(std::uint32_t value, unsigned int count) {
        for (unsigned int i = 0; i < count; ++i) put((value >> i) & 1u);
    }
    // A Huffman code goes out from its most significant bit.
    void code(std::uint32_t value, unsigned int count) {
        for (unsigned int i = count; i-- > 0;) put((value >> i) & 1u);
    }
    void flush() {
        if (used_) out_.push_back(current_);
        current_ = 0;
        used_ = 0;
    }

  private:
    void put(std::uint32_t bit) {
        current_ |= (unsigned char)(bit << used_);
        if (++used_ == 8) flush();
    }
    std::vector<unsigned char>& out_;
    unsigned char current_ = 0;
    unsigned int used_ = 0;
};

// The fixed Huffman code of a literal or length symbol (0-287).
inline void literal_code(bit_writer& w, unsigned int symbol) {
    if (symbol < 144) w.code(0x30 + symbol, 8);
    else if (symbol < 256) w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.code(symbol - 256, 7);
    else w.code(0xC0 + symbol - 280, 8);
}

// One match of length 3-258 at distance 1-32768: its length symbol, extra bits, distance code.
inline void match_code(bit_writer& w, unsigned int length, unsigned int distance) {
    static const unsigned short length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned char length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const unsigned short distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                     33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const unsigned char distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    unsigned int l = 28;
    while (length_base[l] > length) --l;
    literal_code(w, 257 + l);
    w.bits(length - length_base[l], length_extra[l]);
    unsigned int d = 29;
    while (distance_base[d] > distance) --d;
    w.code(d, 5);
    w.bits(distance - distance_base[d], distance_extra[d]);
}

// Compresses data into one final deflate block with the fixed codes.
inline void deflate_fixed(const std::vector<unsigned char>& data, std::vector<unsigned char>& out) {
    bit_writer w(out);
    w.bits(1, 1);  // final block
    w.bits(1, 2);  // fixed Huffman codes
    const std::size_t n = data.size();
    std::vector<long> head(1 << 15, -1);
    auto hash = [&](std::size_t i) {
        return ((unsigned)data[i] << 10 ^ (unsigned)data[i + 1] << 5 ^ data[i + 2]) & 0x7FFFu;
    };
    for (std::size_t i = 0; i < n;) {
        unsigned int length = 0;
        std::size_t distance = 0;
        if (i + 3 <= n) {
            const unsigned int h = hash(i);
            const long candidate = head[h];
            head[h] = (long)i;
            if (candidate >= 0 && i - (std::size_t)candidate <= 32768) {
                const std::size_t c = (std::size_t)candidate;
                while (length < 258 && i + length < n && data[c + length] == data[i + length]) ++length;
                distance = i - c;
            }
        }
        if (length >= 3) {
            match_code(w, length, (unsigned int)distance);
            for (std::size_t k = 1; k < length && i + k + 3 <= n; ++k) head[hash(i + k)] = (long)(i + k);
            i += length;
        } else {
            literal_code(w, data[i]);
            ++i;
        }
    }
    literal_code(w, 256);  // end of block
    w.flush();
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
    deflate_fixed(raw, z);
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
