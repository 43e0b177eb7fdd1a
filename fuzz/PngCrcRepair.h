#pragma once
// A copy of a PNG file with every whole chunk's CRC recomputed. A mutated
// PNG almost always fails its first CRC check; the fuzz targets decode this
// repaired copy as well, so that the mutations reach the header rules, the
// image data and the unfiltering behind the checks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

inline std::vector<std::uint8_t> RepairPngCrcs(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out(data, data + size);
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint64_t length = std::uint64_t(out[at]) << 24 | std::uint64_t(out[at + 1]) << 16 |
                                     std::uint64_t(out[at + 2]) << 8 | out[at + 3];
        if (length > size - at - 12) break;
        const auto crc = std::uint32_t(crc32(0, out.data() + at + 4, uInt(length + 4)));
        std::uint8_t* field = out.data() + at + 8 + length;
        field[0] = std::uint8_t(crc >> 24);
        field[1] = std::uint8_t(crc >> 16);
        field[2] = std::uint8_t(crc >> 8);
        field[3] = std::uint8_t(crc);
        at += 12 + std::size_t(length);
    }
    return out;
}
