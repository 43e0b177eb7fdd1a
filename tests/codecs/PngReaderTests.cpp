// The PNG reader's own rules, each case also read by the libpng reader it
// replaced (tests/reference) as the oracle: every filter type on every pixel
// size, every colour type and depth, Adam7, the zlib stream spread over
// chunks in odd ways, the chunk rules and the refusals; and the differences
// made on purpose.

#include "CodecTestSupport.h"
#include "../common/PngWriter.h"
#include "Exception.h"
#include "PngComparison.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include <zlib.h>

using namespace codectest;
using namespace testpng;

namespace {

using Bytes = std::vector<std::uint8_t>;

int Channels(int colorType) { return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1; }

std::size_t RowBytes(int width, int depth, int colorType) {
    return (std::size_t(width) * std::size_t(Channels(colorType) * depth) + 7) / 8;
}

int Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Filters consecutive raw rows of one pass with the given type (0-4), or
// with type (row number % 5) when `type` is 5.
Bytes FilterRows(const std::vector<Bytes>& rows, std::size_t bpp, int type) {
    Bytes out;
    Bytes previous(rows.empty() ? 0 : rows[0].size(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Bytes& raw = rows[r];
        const int t = type == 5 ? int(r % 5) : type;
        out.push_back(std::uint8_t(t));
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const int a = i >= bpp ? raw[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
            const int predictor = t == 0 ? 0 : t == 1 ? a : t == 2 ? b : t == 3 ? (a + b) / 2 : Paeth(a, b, c);
            out.push_back(std::uint8_t(raw[i] - predictor));
        }
        previous = raw;
    }
    return out;
}

struct TPicture {
    int width, height, depth, colorType;
    bool interlaced;
    Bytes plte, trns;
};

// The picture's image data: random samples (palette indices kept within the
// palette), filtered per pass, before compression.
Bytes FilteredImageData(const TPicture& p, int filter, std::mt19937& random) {
    static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    static const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    const std::size_t bpp = std::max<std::size_t>(1, RowBytes(1, p.depth, p.colorType));
    Bytes data;
    for (int pass = 0; pass < (p.interlaced ? 7 : 1); ++pass) {
        const int w =
            p.interlaced ? (p.width > x0[pass] ? (p.width - x0[pass] + dx[pass] - 1) / dx[pass] : 0) : p.width;
        const int h =
            p.interlaced ? (p.height > y0[pass] ? (p.height - y0[pass] + dy[pass] - 1) / dy[pass] : 0) : p.height;
        if (w == 0 || h == 0) continue;
        std::vector<Bytes> rows;
        for (int y = 0; y < h; ++y) {
            Bytes row(RowBytes(w, p.depth, p.colorType));
            for (std::uint8_t& v : row) v = std::uint8_t(random());
            if (p.colorType == 3 && p.depth == 8)
                for (std::uint8_t& v : row) v = std::uint8_t(v % (p.plte.size() / 3));
            rows.push_back(row);
        }
        const Bytes filtered = FilterRows(rows, bpp, filter);
        data.insert(data.end(), filtered.begin(), filtered.end());
    }
    return data;
}

Bytes Compress(const Bytes& raw, int level = 6) {
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// A PNG file from its parts; `idat` is split into chunks of `split` bytes
// (0: one chunk).
Bytes Assemble(const TPicture& p, const Bytes& stream, std::size_t split = 0, const Bytes& afterIdat = {}) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBE32(ihdr, std::uint32_t(p.width));
    PutBE32(ihdr, std::uint32_t(p.height));
    ihdr.insert(ihdr.end(), {std::uint8_t(p.depth), std::uint8_t(p.colorType), 0, 0, std::uint8_t(p.interlaced)});
    PutChunk(out, "IHDR", ihdr);
    if (!p.plte.empty()) PutChunk(out, "PLTE", p.plte);
    if (!p.trns.empty()) PutChunk(out, "tRNS", p.trns);
    if (split == 0) split = std::max<std::size_t>(stream.size(), 1);
    for (std::size_t at = 0; at < stream.size(); at += split)
        PutChunk(out, "IDAT",
                 Bytes(stream.begin() + std::ptrdiff_t(at),
                       stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + split))));
    out.insert(out.end(), afterIdat.begin(), afterIdat.end());
    PutChunk(out, "IEND", {});
    return out;
}

Bytes Palette(int entries) {
    Bytes plte;
    for (int i = 0; i < entries; ++i)
        plte.insert(plte.end(), {std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3)});
    return plte;
}

// Reads `png` with both readers for every kind of sink; they must agree, and
// ours must accept (or refuse with `error`).
void ExpectBothRead(const Bytes& png, const std::string& name, const char* error = nullptr) {
    for (const bool straight : {false, true})
        for (const TPngPaletteHoles holes : {TPngPaletteHoles::Stored, TPngPaletteHoles::Alpha}) {
            SCOPED_TRACE(name + (straight ? " straight" : "") + (holes == TPngPaletteHoles::Alpha ? " holes" : ""));
            const TPngOutcome ours = DecodePngOutcome(png.data(), png.size(), TPngReader::Ours, straight, holes);
            const TPngOutcome libpng = DecodePngOutcome(png.data(), png.size(), TPngReader::Libpng, straight, holes);
            std::string why;
            EXPECT_EQ(ComparePngOutcomes(ours, libpng, png.data(), png.size(), why), TPngAgreement::Same) << why;
            if (error)
                EXPECT_EQ(ours.error, error);
            else
                EXPECT_TRUE(ours.accepted) << ours.error;
        }
}

// Every colour type and depth, plain and interlaced, with each filter type
// on every row and with all five mixed, at widths that leave partial bytes
// and empty Adam7 passes: the 3- and 4-byte pixels take the vector paths,
// the others the plain ones.
TEST(PngReader, EveryFilterDepthAndInterlaceMatchesLibpng) {
    struct Kind {
        int colorType, depth;
    };
    const Kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                          {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    std::mt19937 random(18);
    for (const Kind& k : kinds)
        for (const bool interlaced : {false, true})
            for (const auto& [width, height] : {std::pair{13, 9}, std::pair{1, 1}, std::pair{3, 2}, std::pair{70, 5}})
                for (int filter = 0; filter <= 5; ++filter) {
                    TPicture p{width, height, k.depth, k.colorType, interlaced, {}, {}};
                    if (k.colorType == 3) p.plte = Palette(1 << k.depth);
                    const Bytes png = Assemble(p, Compress(FilteredImageData(p, filter, random)));
                    ExpectBothRead(png, "type " + std::to_string(k.colorType) + " depth " + std::to_string(k.depth) +
                                            (interlaced ? " interlaced " : " ") + std::to_string(width) + "x" +
                                            std::to_string(height) + " filter " + std::to_string(filter));
                }
}

// The zlib stream however the IDAT chunks cut it, and with more than the
// picture needs: the same picture as libpng reads.
TEST(PngReader, StreamSpreadOverChunksInAnyWay) {
    std::mt19937 random(7);
    const TPicture p{40, 30, 8, 6, false, {}, {}};
    const Bytes stream = Compress(FilteredImageData(p, 5, random));
    ExpectBothRead(Assemble(p, stream, 1), "one-byte IDATs");
    ExpectBothRead(Assemble(p, stream, 7), "seven-byte IDATs");
    Bytes withEmpty = Assemble(p, stream);
    Bytes empty;
    PutChunk(empty, "IDAT", {});
    const std::size_t firstIdat = 8 + 25;
    withEmpty.insert(withEmpty.begin() + std::ptrdiff_t(firstIdat), empty.begin(), empty.end());
    ExpectBothRead(withEmpty, "an empty IDAT first");
    Bytes extra;
    PutChunk(extra, "IDAT", {1, 2, 3});
    ExpectBothRead(Assemble(p, stream, 0, extra), "an IDAT after the stream's end");
    Bytes trailing = stream;
    trailing.insert(trailing.end(), {9, 9, 9});
    ExpectBothRead(Assemble(p, trailing), "bytes after the stream's end");
    // Twice the rows the picture has: the rest is inflated and dropped.
    Bytes raw = FilteredImageData(p, 0, random);
    raw.insert(raw.end(), raw.begin(), raw.end());
    ExpectBothRead(Assemble(p, Compress(raw)), "a stream longer than the picture");
    ExpectBothRead(Assemble(p, Compress(FilteredImageData(p, 2, random), 0)), "stored blocks");
}

// The chunk rules, and the refusals with libpng's words.
TEST(PngReader, ChunkRulesAndRefusalsMatchLibpng) {
    std::mt19937 random(3);
    const TPicture grey{5, 4, 8, 0, false, {}, {}};
    const Bytes greyData = Compress(FilteredImageData(grey, 5, random));
    const TPicture pal{5, 4, 8, 3, false, Palette(4), {}};
    const Bytes palData = Compress(FilteredImageData(pal, 5, random));
    auto chunk = [](const char* type, const Bytes& data) {
        Bytes c;
        PutChunk(c, type, data);
        return c;
    };
    auto insertBeforeIdat = [](Bytes png, const Bytes& what) {
        std::size_t at = 8;
        while (!std::equal(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8), "IDAT"))
            at += 12 + (std::size_t(png[at + 2]) << 8 | png[at + 3]);
        png.insert(png.begin() + std::ptrdiff_t(at), what.begin(), what.end());
        return png;
    };
    Bytes badCrc = chunk("tEXt", {'a', 0, 'b'});
    badCrc.back() ^= 1;
    Bytes badTrnsCrc = chunk("tRNS", {0, 0, 0, 0});
    badTrnsCrc.back() ^= 1;
    Bytes badName = chunk("AB1D", {});
    Bytes hugeLength = chunk("tEXt", {});
    hugeLength[0] = 0x80;

    struct Case {
        const char* name;
        Bytes png;
        const char* error;
    };
    const Case cases[] = {
        {"an ancillary chunk with a bad CRC is dropped", insertBeforeIdat(Assemble(grey, greyData), badCrc), nullptr},
        {"a tRNS with a bad CRC is dropped", insertBeforeIdat(Assemble(pal, palData), badTrnsCrc), nullptr},
        {"an unknown critical chunk", insertBeforeIdat(Assemble(grey, greyData), chunk("CRIT", {1})),
         "PNG: CRIT: unhandled critical chunk"},
        {"an unknown critical chunk after the image data", Assemble(grey, greyData, 0, chunk("CRIT", {1})), nullptr},
        {"a chunk type with a digit", insertBeforeIdat(Assemble(grey, greyData), badName),
         "PNG: AB[31]D: invalid chunk type"},
        {"a length beyond 2^31", insertBeforeIdat(Assemble(grey, greyData), hugeLength),
         "PNG: PNG unsigned integer out of range"},
        {"PLTE in a grey file is ignored", insertBeforeIdat(Assemble(grey, greyData), chunk("PLTE", {1, 2, 3})),
         nullptr},
        {"a second PLTE", insertBeforeIdat(Assemble(pal, palData), chunk("PLTE", {1, 2, 3})), "PNG: PLTE: duplicate"},
        {"no PLTE in a palette file", Assemble({5, 4, 8, 3, false, {}, {}}, palData),
         "PNG: IDAT: Missing PLTE before IDAT"},
        {"an empty PLTE", insertBeforeIdat(Assemble({5, 4, 8, 3, false, {}, {}}, palData), chunk("PLTE", {})),
         "PNG: Invalid palette"},
        {"a PLTE of two bytes", Assemble({5, 4, 8, 3, false, {1, 2}, {}}, palData), "PNG: PLTE: invalid"},
        {"tRNS longer than the palette is dropped", Assemble({5, 4, 8, 3, false, Palette(4), {0, 0, 0, 0, 0}}, palData),
         nullptr},
        {"a palette longer than the depth allows is cut",
         Assemble({5, 4, 1, 3, false, Palette(9), {}},
                  Compress(FilteredImageData({5, 4, 1, 3, false, Palette(2), {}}, 5, random))),
         nullptr},
        {"a filter type of 5", Assemble(grey, Compress(Bytes(4 * 6, 5))), "PNG: bad adaptive filter value"},
        {"a stream shorter than the picture", Assemble(grey, Compress(Bytes(3 * 6, 0))), "PNG: Not enough image data"},
        {"a zlib header naming another method",
         Assemble(grey,
                  [&] {
                      Bytes s = greyData;
                      s[0] = 0x79;
                      s[1] = std::uint8_t(31 - (0x79 * 256) % 31);
                      return s;
                  }()),
         "PNG: IDAT: unknown compression method"},
        {"a zlib header with a bad check",
         Assemble(grey,
                  [&] {
                      Bytes s = greyData;
                      s[1] ^= 1;
                      return s;
                  }()),
         "PNG: IDAT: incorrect header check"},
        {"a window beyond 32 KiB",
         Assemble(grey,
                  [&] {
                      Bytes s = greyData;
                      s[0] = 0x88;
                      return s;
                  }()),
         "PNG: IDAT: invalid window size (libpng)"},
    };
    for (const Case& c : cases) ExpectBothRead(c.png, c.name, c.error);
}

// On purpose, the stream is read to its end and its Adler-32 checked even
// where libpng, having its rows, does not look: a checksum past the
// picture's data that does not match is refused here and passes libpng.
TEST(PngReader, AdlerChecksumIsCheckedWhereLibpngStopsLooking) {
    std::mt19937 random(5);
    const TPicture p{30, 20, 8, 2, false, {}, {}};
    Bytes raw = FilteredImageData(p, 5, random);
    raw.insert(raw.end(), 40000, 0);  // beyond the picture: libpng stops before the checksum
    Bytes stream = Compress(raw);
    stream.back() ^= 1;
    const Bytes png = Assemble(p, stream);
    for (const bool straight : {false, true}) {
        const TPngOutcome ours = DecodePngOutcome(png.data(), png.size(), TPngReader::Ours, straight, {});
        const TPngOutcome libpng = DecodePngOutcome(png.data(), png.size(), TPngReader::Libpng, straight, {});
        EXPECT_EQ(ours.error, "PNG: IDAT: incorrect data check");
        EXPECT_TRUE(libpng.accepted);
        std::string why;
        EXPECT_EQ(ComparePngOutcomes(ours, libpng, png.data(), png.size(), why), TPngAgreement::KnownDifference);
    }
}

// A sink that wants few rows gets exactly those rows, as a full read gives
// them, and a broken file still fails where its fault lies in rows left out.
class TSamplingSink : public IRowSink {
public:
    void Begin(const TImageInfo& info) override {
        stride = RowStride(info.Width, BitsPerPixel(info.Format));
        rows.assign(stride * std::size_t(info.Height), 0);
    }
    bool WantsRow(int y) const override { return y % 3 == 1; }
    std::uint8_t* RowBuffer(int y) override {
        delivered.push_back(y);
        return rows.data() + stride * std::size_t(y);
    }
    void RowDone(int) override {}
    std::size_t stride = 0;
    Bytes rows;
    std::vector<int> delivered;
};

TEST(PngReader, RowsLeftOutAreStillChecked) {
    std::mt19937 random(11);
    for (const bool interlaced : {false, true}) {
        const TPicture p{17, 10, 8, 2, interlaced, {}, {}};
        const Bytes png = Assemble(p, Compress(FilteredImageData(p, 5, random)));
        const TPngOutcome full = DecodePngOutcome(png.data(), png.size(), TPngReader::Ours, false, {});
        ASSERT_TRUE(full.accepted);
        TSamplingSink sink;
        std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(png.data()), png.size(), "rb");
        DecodePng(file, sink, TPngPaletteHoles::Stored);
        std::fclose(file);
        EXPECT_EQ(sink.delivered, (std::vector<int>{1, 4, 7}));
        for (const int y : sink.delivered)
            EXPECT_TRUE(std::equal(sink.rows.begin() + std::ptrdiff_t(sink.stride * std::size_t(y)),
                                   sink.rows.begin() + std::ptrdiff_t(sink.stride * std::size_t(y + 1)),
                                   full.rows.begin() + std::ptrdiff_t(sink.stride * std::size_t(y))));
        // The last row's filter type broken: a row no sink asked for.
        Bytes raw = FilteredImageData(p, 0, random);
        raw[raw.size() - RowBytes(interlaced ? 17 : 17, 8, 2) - 1] = 7;
        const Bytes broken = Assemble(p, Compress(raw));
        TSamplingSink brokenSink;
        file = ::fmemopen(const_cast<std::uint8_t*>(broken.data()), broken.size(), "rb");
        EXPECT_THROW(DecodePng(file, brokenSink, TPngPaletteHoles::Stored), EInvalidImage);
        std::fclose(file);
    }
}

}  // namespace
