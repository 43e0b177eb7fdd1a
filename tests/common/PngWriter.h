#pragma once
// A minimal PNG writer for test fixtures: stored deflate blocks, no libpng,
// so the bytes are exactly what a case needs (any bit depth, colour type,
// PLTE and tRNS chunk, including ones a real writer would refuse).

#include "LittleEndian.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testpng {

inline std::uint32_t Crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

inline void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    PutBE32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBE32(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
inline std::vector<std::uint8_t> ZlibStored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        out.push_back(at + n == raw.size() ? 1 : 0);
        AppendU16(out, std::uint16_t(n));
        AppendU16(out, std::uint16_t(~n));
        out.insert(out.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    PutBE32(out, b << 16 | a);
    return out;
}

struct PngLayout {
    std::uint32_t width = 1, height = 1;
    int depth = 8, colorType = 0;
    std::vector<std::uint8_t> plte;               // PLTE chunk data (RGB triples), omitted when empty
    std::vector<std::uint8_t> trns;               // tRNS chunk data, omitted when empty
    std::vector<std::vector<std::uint8_t>> rows;  // raw rows, filter byte (0) added by the writer
};

inline std::vector<std::uint8_t> MakePng(const PngLayout& layout) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    PutBE32(ihdr, layout.width);
    PutBE32(ihdr, layout.height);
    ihdr.insert(ihdr.end(), {std::uint8_t(layout.depth), std::uint8_t(layout.colorType), 0, 0, 0});
    PutChunk(out, "IHDR", ihdr);
    if (!layout.plte.empty()) PutChunk(out, "PLTE", layout.plte);
    if (!layout.trns.empty()) PutChunk(out, "tRNS", layout.trns);
    std::vector<std::uint8_t> raw;
    for (const std::vector<std::uint8_t>& row : layout.rows) {
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    PutChunk(out, "IDAT", ZlibStored(raw));
    PutChunk(out, "IEND", {});
    return out;
}

// One row of samples (palette indices or grey levels) packed at `depth`
// bits (1, 2, 4 or 8), the leftmost in the high bits, as a PNG row stores
// them.
inline std::vector<std::uint8_t> PackRow(const std::vector<std::uint8_t>& samples, int depth) {
    std::vector<std::uint8_t> row((samples.size() * std::size_t(depth) + 7) / 8, 0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t bit = i * std::size_t(depth);
        row[bit / 8] |= std::uint8_t(samples[i] << (8 - depth - int(bit % 8)));
    }
    return row;
}

}  // namespace testpng
