#pragma once
// Little-endian fields of a file the tests read back, checked against its
// end: a field that runs past the last byte throws std::out_of_range, which
// fails the test, instead of reading beyond the bytes of a short file.

#include "LittleEndian.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testfields {

// The first of the `size` bytes at `at`.
inline const std::uint8_t* Field(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
    if (at > bytes.size() || size > bytes.size() - at)
        throw std::out_of_range("a field at byte " + std::to_string(at) + " runs past the end of " +
                                std::to_string(bytes.size()) + " bytes");
    return bytes.data() + at;
}

inline std::uint32_t U16(const std::vector<std::uint8_t>& bytes, std::size_t at) { return GetU16(Field(bytes, at, 2)); }
inline std::uint32_t U32(const std::vector<std::uint8_t>& bytes, std::size_t at) { return GetU32(Field(bytes, at, 4)); }
inline std::int32_t I32(const std::vector<std::uint8_t>& bytes, std::size_t at) { return GetI32(Field(bytes, at, 4)); }

}  // namespace testfields
