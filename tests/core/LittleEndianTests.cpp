// Little-endian fields against bytes written out by hand: the low byte first,
// a top bit in any byte kept as it is, negative 32-bit values read back as
// themselves, and no byte touched beyond the field.
#include "LittleEndian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

struct Case16 {
    std::array<std::uint8_t, 2> bytes;
    std::uint16_t value;
};
constexpr Case16 kCases16[] = {
    {{0x34, 0x12}, 0x1234},
    {{0x00, 0x80}, 0x8000},
    {{0x80, 0x00}, 0x0080},
    {{0xFF, 0xFF}, 0xFFFF},
};

struct Case32 {
    std::array<std::uint8_t, 4> bytes;
    std::uint32_t value;
    std::int32_t signedValue;
};
constexpr Case32 kCases32[] = {
    {{0x78, 0x56, 0x34, 0x12}, 0x12345678u, 0x12345678},
    {{0x80, 0x80, 0x80, 0x00}, 0x00808080u, 0x00808080},
    {{0x00, 0x00, 0x00, 0x80}, 0x80000000u, INT32_MIN},
    {{0xFE, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFEu, -2},
};

// A field written in the middle of a buffer of 0xAA bytes, so that a write
// past either end of the field shows.
template <std::size_t N, class Write>
std::array<std::uint8_t, N + 2> Written(Write write) {
    std::array<std::uint8_t, N + 2> buffer;
    buffer.fill(0xAA);
    write(buffer.data() + 1);
    return buffer;
}

template <std::size_t N>
std::array<std::uint8_t, N + 2> Framed(const std::array<std::uint8_t, N>& bytes) {
    std::array<std::uint8_t, N + 2> buffer;
    buffer.fill(0xAA);
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + 1);
    return buffer;
}

TEST(LittleEndian, SixteenBitFields) {
    for (const Case16& c : kCases16) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        EXPECT_EQ(GetU16(c.bytes.data()), c.value);
        EXPECT_EQ(Written<2>([&](std::uint8_t* out) { PutU16(out, c.value); }), Framed(c.bytes));
        std::vector<std::uint8_t> appended{0xAA};
        AppendU16(appended, c.value);
        EXPECT_EQ(appended, (std::vector<std::uint8_t>{0xAA, c.bytes[0], c.bytes[1]}));
    }
}

TEST(LittleEndian, ThirtyTwoBitFields) {
    for (const Case32& c : kCases32) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        EXPECT_EQ(GetU32(c.bytes.data()), c.value);
        EXPECT_EQ(GetI32(c.bytes.data()), c.signedValue);
        EXPECT_EQ(Written<4>([&](std::uint8_t* out) { PutU32(out, c.value); }), Framed(c.bytes));
        EXPECT_EQ(Written<4>([&](std::uint8_t* out) { PutI32(out, c.signedValue); }), Framed(c.bytes));
        std::vector<std::uint8_t> appended{0xAA};
        AppendU32(appended, c.value);
        EXPECT_EQ(appended, (std::vector<std::uint8_t>{0xAA, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]}));
    }
}

}  // namespace
