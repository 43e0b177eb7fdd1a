#pragma once
// Little-endian integers, as BMP and icon headers, icon directories and the
// version block store them: read from bytes, written over bytes, or appended
// to a growing buffer.
//
// The pointers are trusted: the caller has made sure the 2 or 4 bytes are
// there.

#include <cstdint>
#include <vector>

inline std::uint16_t GetU16(const std::uint8_t* in) { return std::uint16_t(in[0] | in[1] << 8); }

inline std::uint32_t GetU32(const std::uint8_t* in) {
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

inline std::int32_t GetI32(const std::uint8_t* in) { return std::int32_t(GetU32(in)); }

inline void PutU16(std::uint8_t* out, std::uint16_t value) {
    out[0] = std::uint8_t(value);
    out[1] = std::uint8_t(value >> 8);
}

inline void PutU32(std::uint8_t* out, std::uint32_t value) {
    out[0] = std::uint8_t(value);
    out[1] = std::uint8_t(value >> 8);
    out[2] = std::uint8_t(value >> 16);
    out[3] = std::uint8_t(value >> 24);
}

inline void PutI32(std::uint8_t* out, std::int32_t value) { PutU32(out, std::uint32_t(value)); }

inline void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

inline void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    AppendU16(out, std::uint16_t(value));
    AppendU16(out, std::uint16_t(value >> 16));
}
