// PNG decoder: our own chunk reader and unfiltering, over ISA-L's inflate
// (isa-l/igzip_lib.h), which inflates about three times as fast as zlib.
//
// What it delivers, always at the stored size:
// - Files with an alpha channel (grey + alpha, RGBA) and palette files whose
//   tRNS chunk has a partial value, one strictly between 0 and 255: pf32bit
//   with HasAlpha, every pixel composited over black, the fourth byte the
//   pixel's alpha a. A colour channel c becomes (c * a + 127) / 255 for the
//   alpha colour types and (c * a + 255) / 256 for palette files (integer
//   divisions), so a fully transparent pixel reads 0, 0, 0, 0. 16-bit
//   channels are first cut to their high byte.
// - Everything else: the stored values, transparent pixels keeping their own
//   colour. That is files without transparency, grey and RGB files with a
//   tRNS colour, and palette files whose tRNS entries are all 0 or 255. Such
//   a palette is single-colour transparency (the usual GIF-style file with
//   one fully transparent entry) and reads exactly as the same file without
//   its tRNS chunk: each hole keeps its own palette colour, so the window
//   can key the holes by that colour (read as black, they would take every
//   black pixel of the picture with them).
//   1-bit files as pf1bit, 2- and 4-bit files as pf4bit (2-bit indices
//   widened to 4 bits), 8-bit palette files as pf8bit, all with the file's
//   palette (at most 2^depth entries) or, for grey files, the evenly spaced
//   grey levels; 8- and 16-bit grey and RGB files as pf24bit (16-bit values
//   cut to their high byte). An index beyond the palette is kept as it is.
// - No gamma or colour-space correction: the file's own values. Ancillary
//   chunks other than tRNS are skipped unread.
//
// A sink that wants straight alpha (IRowSink::WantsStraightAlpha) gets every
// picture with opacity as pf32bit with HasAlpha and StraightAlpha: B, G, R, A
// exactly as stored, nothing premultiplied or rounded (16-bit channels still
// cut to their high byte). That covers the alpha colour types, palette files
// with any tRNS entry below 255 (0 included, so the holes of an on/off
// palette come with opacity 0 and their own colours), and also grey and RGB
// files with a tRNS colour: a pixel whose stored value (all 16 bits of a
// 16-bit file) equals that colour gets alpha 0, every other pixel 255. A
// tRNS colour beyond what the bit depth can hold matches no pixel, so such a
// file counts as opaque, and so does a palette whose tRNS entries are all
// 255. Pictures without opacity come exactly as described above.
//
// The icon reader decodes an icon's PNG image with TPngPaletteHoles::Alpha:
// there any tRNS entry below 255 makes a palette file transparent, for every
// sink, so that the holes of an icon stay holes (see Decoders.h).
//
// Which files are read and which refused follows libpng 1.6's reading
// rules, which the program used before, and its messages where it has them
// ("PNG: IDAT: CRC error", "PNG: Not enough image data"): every chunk's
// length and CRC are checked, a bad CRC refuses a critical chunk (upper-case
// first letter) and drops an ancillary one; a broken IHDR, PLTE, a missing
// PLTE in a palette file, an unknown critical chunk before the image data,
// image data that ends before the last row, a row with a filter type beyond
// 4 and a file cut anywhere before IEND are refused; misplaced, duplicate or
// malformed tRNS chunks are dropped, a PLTE in a grey file is ignored. The
// zlib stream is read whole and its Adler-32 checked; libpng stops at the
// last row and looks at the rest only when its input buffer happens to hold
// it, so a damaged stream tail or checksum that it let through is refused
// here. Back-references reach 32 KiB whatever window the zlib header names
// (zlib refuses longer ones only when they reach before its current output
// call). Data after the stream's end, extra IDAT chunks after it and chunks
// after the image data are skipped (their CRC still checked).
//
// Speed: the image data is inflated in large blocks and unfiltered from
// there straight into our row, with the usual fast paths per filter type;
// the conversion into the delivered layout is left out for rows the sink
// does not want (the unfiltering cannot be: each row depends on the last).

#include "Decoders.h"

#include "Exception.h"
#include "ImageLimits.h"
#include "Rows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint32_t Tag(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}
constexpr std::uint32_t kIHDR = Tag("IHDR"), kPLTE = Tag("PLTE"), kIDAT = Tag("IDAT"), kIEND = Tag("IEND"),
                        kTRNS = Tag("tRNS");

// The largest unsigned value a PNG length or size field may hold.
constexpr std::uint32_t kMaxUint31 = 0x7FFFFFFFu;
// How much image data is read from the file at a time, and inflated at a
// time: large enough that ISA-L runs at its speed, small enough to stay in
// the caches.
constexpr std::size_t kInputBlock = 64 * 1024;
constexpr std::size_t kOutputBlock = 256 * 1024;

constexpr int kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6;

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
unsigned BigEndian16(const std::uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }

[[noreturn]] void Fail(const std::string& message) { throw EInvalidImage("PNG: " + message); }

// A chunk type as messages name it: letters as they are, any other byte as
// [xx] in hexadecimal.
std::string ChunkName(std::uint32_t type) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned c = (type >> shift) & 0xFFu;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            name += char(c);
        } else {
            name += '[';
            name += kDigits[c >> 4];
            name += kDigits[c & 15];
            name += ']';
        }
    }
    return name;
}

bool Ancillary(std::uint32_t type) { return (type & 0x20000000u) != 0; }

// Reads the chunks of a PNG file: the signature, each chunk's header, its
// data with the CRC running over it, and the CRC itself.
class TChunkReader {
public:
    explicit TChunkReader(std::FILE* file) : file_(file) {}

    void ReadSignature() {
        static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        std::uint8_t bytes[8];
        ReadRaw(bytes, 8);
        if (std::memcmp(bytes, kSignature, 8) == 0) return;
        if (std::memcmp(bytes, kSignature, 4) != 0) Fail("Not a PNG file");
        Fail("PNG file corrupted by ASCII conversion");
    }

    // Reads the next chunk's length and type; the type must be four letters.
    std::uint32_t ReadHeader() {
        std::uint8_t bytes[8];
        ReadRaw(bytes, 8);
        const std::uint32_t length = BigEndian32(bytes);
        if (length > kMaxUint31) Fail("PNG unsigned integer out of range");
        type_ = BigEndian32(bytes + 4);
        crc_ = crc32_gzip_refl(0, bytes + 4, 4);
        for (int i = 4; i < 8; ++i) {
            const unsigned c = bytes[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) ChunkFail("invalid chunk type");
        }
        return length;
    }

    std::uint32_t Type() const { return type_; }

    // `size` bytes of the current chunk's data.
    void Read(void* data, std::size_t size) {
        ReadRaw(data, size);
        crc_ = crc32_gzip_refl(crc_, static_cast<const std::uint8_t*>(data), size);
    }

    // Passes over `skip` more bytes of the chunk and checks its CRC. A wrong
    // CRC refuses a critical chunk; for an ancillary one it returns false
    // (the chunk is to be dropped).
    bool Finish(std::uint32_t skip) {
        std::uint8_t block[4096];
        while (skip > 0) {
            const std::size_t n = std::min<std::size_t>(skip, sizeof block);
            Read(block, n);
            skip -= std::uint32_t(n);
        }
        std::uint8_t stored[4];
        ReadRaw(stored, 4);
        if (BigEndian32(stored) == crc_) return true;
        if (Ancillary(type_)) return false;
        ChunkFail("CRC error");
    }

    [[noreturn]] void ChunkFail(const char* what) const { Fail(ChunkName(type_) + ": " + what); }

private:
    void ReadRaw(void* data, std::size_t size) {
        if (std::fread(data, 1, size, file_) != size) Fail("the file is truncated");
    }

    std::FILE* file_;
    std::uint32_t type_ = 0;
    std::uint32_t crc_ = 0;
};

// What the chunks before the image data say.
struct THeader {
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    std::vector<std::array<std::uint8_t, 3>> plte;  // at most 2^depth entries for a palette file
    // A valid tRNS chunk: the palette's alphas, or the grey or RGB colour.
    bool trns = false;
    std::vector<std::uint8_t> trnsAlpha;
    unsigned trnsGrey = 0, trnsRed = 0, trnsGreen = 0, trnsBlue = 0;
    // A tRNS colour followed by a PLTE chunk in an RGB file: the PLTE
    // cancels it (the colour must come after the palette).
    bool trnsCancelled = false;
};

bool IhdrValid(const THeader& h) {
    const int d = h.bitDepth, t = h.colorType;
    if (h.width == 0 || h.height == 0 || h.width > std::uint32_t(kMaxImageSide) ||
        h.height > std::uint32_t(kMaxImageSide))
        return false;
    if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16) return false;
    if (t != kGrey && t != kRgb && t != kPalette && t != kGreyAlpha && t != kRgba) return false;
    if (t == kPalette && d > 8) return false;
    if ((t == kRgb || t == kGreyAlpha || t == kRgba) && d < 8) return false;
    return true;
}

void HandleIhdr(TChunkReader& chunks, std::uint32_t length, THeader& h, bool& haveIhdr) {
    if (haveIhdr) chunks.ChunkFail("out of place");
    if (length != 13) chunks.ChunkFail("invalid");
    haveIhdr = true;
    std::uint8_t b[13];
    chunks.Read(b, 13);
    chunks.Finish(0);
    h.width = BigEndian32(b);
    h.height = BigEndian32(b + 4);
    if (h.width > kMaxUint31 || h.height > kMaxUint31) Fail("PNG unsigned integer out of range");
    h.bitDepth = b[8];
    h.colorType = b[9];
    h.interlace = b[12];
    if (!IhdrValid(h) || b[10] != 0 || b[11] != 0 || b[12] > 1) Fail("Invalid IHDR data");
}

void HandlePlte(TChunkReader& chunks, std::uint32_t length, THeader& h, bool haveIhdr, bool& havePlte) {
    if (!haveIhdr) chunks.ChunkFail("missing IHDR");
    if (havePlte) chunks.ChunkFail("duplicate");
    havePlte = true;
    if ((h.colorType & 2) == 0) {  // grey: ignored
        chunks.Finish(length);
        return;
    }
    if (length > 768 || length % 3 != 0) {
        chunks.Finish(length);
        if (h.colorType == kPalette) chunks.ChunkFail("invalid");
        return;
    }
    // Entries beyond what the depth can index are dropped.
    const std::uint32_t most = h.colorType == kPalette ? 1u << h.bitDepth : 256u;
    const std::uint32_t count = std::min(length / 3, most);
    std::vector<std::array<std::uint8_t, 3>> entries(count);
    for (auto& e : entries) chunks.Read(e.data(), 3);
    chunks.Finish(length - count * 3);
    if (count == 0) Fail("Invalid palette");
    if (h.colorType == kPalette) h.plte = std::move(entries);
    if (h.trns) h.trnsCancelled = true;
}

void HandleTrns(TChunkReader& chunks, std::uint32_t length, THeader& h, bool haveIhdr, bool havePlte) {
    if (!haveIhdr) chunks.ChunkFail("missing IHDR");
    // Duplicate, misplaced, malformed or damaged: dropped.
    const bool usable = !h.trns && (h.colorType == kGrey      ? length == 2
                                    : h.colorType == kRgb     ? length == 6
                                    : h.colorType == kPalette ? havePlte && length > 0 && length <= h.plte.size()
                                                              : false);
    if (!usable) {
        chunks.Finish(length);
        return;
    }
    std::uint8_t b[256];
    chunks.Read(b, length);
    if (!chunks.Finish(0)) return;
    h.trns = true;
    if (h.colorType == kGrey) h.trnsGrey = BigEndian16(b);
    if (h.colorType == kRgb) {
        h.trnsRed = BigEndian16(b);
        h.trnsGreen = BigEndian16(b + 2);
        h.trnsBlue = BigEndian16(b + 4);
    }
    if (h.colorType == kPalette) h.trnsAlpha.assign(b, b + length);
}

// Reads the signature and the chunks up to the first IDAT's header. Returns
// the first IDAT's length.
std::uint32_t ReadHeader(TChunkReader& chunks, THeader& h) {
    chunks.ReadSignature();
    bool haveIhdr = false, havePlte = false;
    for (;;) {
        const std::uint32_t length = chunks.ReadHeader();
        const std::uint32_t type = chunks.Type();
        if (type == kIDAT) {
            if (!haveIhdr) chunks.ChunkFail("Missing IHDR before IDAT");
            if (h.colorType == kPalette && !havePlte) chunks.ChunkFail("Missing PLTE before IDAT");
            return length;
        }
        if (type == kIHDR) {
            HandleIhdr(chunks, length, h, haveIhdr);
        } else if (type == kIEND) {
            chunks.ChunkFail("out of place");
        } else if (type == kPLTE) {
            HandlePlte(chunks, length, h, haveIhdr, havePlte);
        } else if (type == kTRNS) {
            HandleTrns(chunks, length, h, haveIhdr, havePlte);
        } else {
            chunks.Finish(length);
            if (!Ancillary(type)) chunks.ChunkFail("unhandled critical chunk");
        }
    }
}

// How a raw (unfiltered) row of the file becomes the row we deliver, in two
// steps: first the pixels in an intermediate layout, position by position
// (what an interlaced picture is assembled in), then the whole row finished
// (2-bit widening, premultiplying, palette expansion, clean padding).
enum class TConvert {
    Copy,           // the stored bytes (packed indices or grey levels, 8-bit indices)
    UnpackIndices,  // 1-, 2-, 4-bit indices, one byte each
    GreyToBgr,      // 8/16-bit grey -> B, G, R
    RgbToBgr,       // 8/16-bit RGB -> B, G, R
    GreyAlphaToBgra,
    RgbaToBgra,
    GreyKeyToBgra,  // grey with a tRNS colour -> B, G, R, A (alpha 0 where it matches)
    RgbKeyToBgra,
};

enum class TFinish {
    None,
    Widen2To4,     // 2-bit indices widened to 4 bits
    Premultiply,   // B, G, R, A, premultiplied by (c * a + 127) / 255
    ExpandPalette  // 8-bit indices -> B, G, R, A from the tables
};

struct TLayout {
    TPixelFormat format = pf24bit;
    bool hasAlpha = false;
    TConvert convert = TConvert::Copy;
    TFinish finish = TFinish::None;
    int interBits = 8;  // bits per pixel of the intermediate layout
    std::vector<TColor> palette;
    // ExpandPalette: colour and alpha of every possible index; entries
    // beyond the PLTE chunk are black, beyond the tRNS chunk opaque.
    std::array<std::uint8_t, 256> red{}, green{}, blue{}, alpha{};
    bool straightPalette = false;
};

TLayout ChooseLayout(const THeader& h, bool straight, bool holesAsAlpha) {
    TLayout l;
    const int d = h.bitDepth;
    const bool trnsColor = h.trns && !h.trnsCancelled && (h.colorType == kGrey || h.colorType == kRgb);
    if (straight && trnsColor) {
        const unsigned maximum = (1u << d) - 1;
        const bool inRange = h.colorType == kGrey
                                 ? h.trnsGrey <= maximum
                                 : h.trnsRed <= maximum && h.trnsGreen <= maximum && h.trnsBlue <= maximum;
        if (inRange) {
            l.format = pf32bit;
            l.hasAlpha = true;
            l.convert = h.colorType == kGrey ? TConvert::GreyKeyToBgra : TConvert::RgbKeyToBgra;
            l.interBits = 32;
            return l;
        }
    }
    switch (h.colorType) {
        case kGreyAlpha:
        case kRgba:
            l.format = pf32bit;
            l.hasAlpha = true;
            l.convert = h.colorType == kGreyAlpha ? TConvert::GreyAlphaToBgra : TConvert::RgbaToBgra;
            l.finish = straight ? TFinish::None : TFinish::Premultiply;
            l.interBits = 32;
            return l;
        case kRgb:
            l.convert = TConvert::RgbToBgr;
            l.interBits = 24;
            return l;
        case kGrey:
            if (d >= 8) {
                l.convert = TConvert::GreyToBgr;
                l.interBits = 24;
                return l;
            }
            for (int i = 0, levels = 1 << d; i < levels; ++i) {
                const auto v = std::uint8_t(i * 255 / (levels - 1));
                l.palette.push_back(RGBColor(v, v, v));
            }
            break;
        default: {  // palette
            const std::vector<std::uint8_t>& trans = h.trnsAlpha;
            bool partial = false, belowOpaque = false;
            for (const std::uint8_t a : trans) {
                partial = partial || (a > 0 && a < 255);
                belowOpaque = belowOpaque || a < 255;
            }
            if (partial || (belowOpaque && (straight || holesAsAlpha))) {
                l.format = pf32bit;
                l.hasAlpha = true;
                l.convert = d < 8 ? TConvert::UnpackIndices : TConvert::Copy;
                l.finish = TFinish::ExpandPalette;
                l.interBits = 8;
                l.straightPalette = straight;
                l.alpha.fill(255);
                for (std::size_t i = 0; i < h.plte.size(); ++i) {
                    l.red[i] = h.plte[i][0];
                    l.green[i] = h.plte[i][1];
                    l.blue[i] = h.plte[i][2];
                }
                for (std::size_t i = 0; i < trans.size(); ++i) l.alpha[i] = trans[i];
                return l;
            }
            for (const auto& e : h.plte) l.palette.push_back(RGBColor(e[0], e[1], e[2]));
            break;
        }
    }
    // Grey or palette at 1, 2, 4 or 8 bits: the stored indices.
    l.format = d == 1 ? pf1bit : d == 8 ? pf8bit : pf4bit;
    l.finish = d == 2 ? TFinish::Widen2To4 : TFinish::None;
    l.convert = TConvert::Copy;
    l.interBits = d;
    return l;
}

// Unfiltering, one row: `in` the filtered bytes (after the filter type),
// `prev` the previous unfiltered row of the pass (zeros for its first row),
// `out` the unfiltered row, `bpp` bytes per whole pixel (at least 1).

void UnfilterSub(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t bpp) {
    std::memcpy(out, in, std::min(n, bpp));
    for (std::size_t i = bpp; i < n; ++i) out[i] = std::uint8_t(in[i] + out[i - bpp]);
}

void UnfilterUp(const std::uint8_t* in, const std::uint8_t* prev, std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // The rows never overlap, but the compiler cannot know: 16 bytes a step.
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(a, b));
    }
#endif
    for (; i < n; ++i) out[i] = std::uint8_t(in[i] + prev[i]);
}

void UnfilterAverage(const std::uint8_t* in, const std::uint8_t* prev, std::uint8_t* out, std::size_t n,
                     std::size_t bpp) {
    const std::size_t first = std::min(n, bpp);
    for (std::size_t i = 0; i < first; ++i) out[i] = std::uint8_t(in[i] + (prev[i] >> 1));
    for (std::size_t i = bpp; i < n; ++i) out[i] = std::uint8_t(in[i] + ((out[i - bpp] + prev[i]) >> 1));
}

inline int PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

void UnfilterPaethScalar(const std::uint8_t* in, const std::uint8_t* prev, std::uint8_t* out, std::size_t n,
                         std::size_t bpp) {
    const std::size_t first = std::min(n, bpp);
    for (std::size_t i = 0; i < first; ++i) out[i] = std::uint8_t(in[i] + prev[i]);
    for (std::size_t i = bpp; i < n; ++i)
        out[i] = std::uint8_t(in[i] + PaethPredictor(out[i - bpp], prev[i], prev[i - bpp]));
}

#if defined(__SSE2__)
// Sub, Average and Paeth on 3- and 4-byte pixels, one pixel per step in
// 16-bit lanes: the chain from pixel to pixel stays, but each step does all
// channels at once. Pixels are moved in 4-byte loads and stores; for 3-byte
// pixels the fourth lane is a byte of the next pixel, unused, and written
// over by the next pixel's store. The last pixel of a row (`last`) takes
// exact 3-byte copies, so that nothing past the row is touched.
template <std::size_t BPP>
inline __m128i LoadPixel(const std::uint8_t* p, bool last) {
    std::uint32_t v = 0;
    if (BPP == 4 || !last)
        std::memcpy(&v, p, 4);
    else
        v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}
template <std::size_t BPP>
inline void StorePixel(std::uint8_t* p, __m128i v, bool last) {
    const std::uint32_t packed = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    if (BPP == 4 || !last) {
        std::memcpy(p, &packed, 4);
    } else {
        p[0] = std::uint8_t(packed);
        p[1] = std::uint8_t(packed >> 8);
        p[2] = std::uint8_t(packed >> 16);
    }
}
inline __m128i Abs16(__m128i v) {
    const __m128i negative = _mm_srai_epi16(v, 15);
    return _mm_sub_epi16(_mm_xor_si128(v, negative), negative);
}
inline __m128i Wrap8(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0xFF)); }

template <std::size_t BPP>
void UnfilterSubPixels(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < pixels; ++i) {
        const bool last = i + 1 == pixels;
        a = Wrap8(_mm_add_epi16(a, LoadPixel<BPP>(in + i * BPP, last)));
        StorePixel<BPP>(out + i * BPP, a, last);
    }
}

template <std::size_t BPP>
void UnfilterAveragePixels(const std::uint8_t* in, const std::uint8_t* prev, std::uint8_t* out, std::size_t pixels) {
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < pixels; ++i) {
        const bool last = i + 1 == pixels;
        const __m128i b = LoadPixel<BPP>(prev + i * BPP, last);
        const __m128i average = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        a = Wrap8(_mm_add_epi16(average, LoadPixel<BPP>(in + i * BPP, last)));
        StorePixel<BPP>(out + i * BPP, a, last);
    }
}

template <std::size_t BPP>
void UnfilterPaethPixels(const std::uint8_t* in, const std::uint8_t* prev, std::uint8_t* out, std::size_t pixels) {
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (std::size_t i = 0; i < pixels; ++i) {
        const bool last = i + 1 == pixels;
        const __m128i b = LoadPixel<BPP>(prev + i * BPP, last);
        const __m128i pa = Abs16(_mm_sub_epi16(b, c));
        const __m128i pb = Abs16(_mm_sub_epi16(a, c));
        const __m128i pc = Abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
        // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
        const __m128i useC = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(useC, b), _mm_and_si128(useC, c));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i predictor = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
        a = Wrap8(_mm_add_epi16(predictor, LoadPixel<BPP>(in + i * BPP, last)));
        c = b;
        StorePixel<BPP>(out + i * BPP, a, last);
    }
}
#endif

// Unfilters one row; a filter type beyond 4 refuses the file.
void UnfilterRow(unsigned type, const std::uint8_t* in, const std::uint8_t* prev, std::uint8_t* out, std::size_t n,
                 std::size_t bpp) {
#if defined(__SSE2__)
    // Whole pixels of 3 or 4 bytes: the row's length is a multiple of them.
    const bool pixelPath = (bpp == 3 || bpp == 4) && n % bpp == 0;
#else
    const bool pixelPath = false;
#endif
    switch (type) {
        case 0: std::memcpy(out, in, n); return;
        case 1:
#if defined(__SSE2__)
            if (pixelPath)
                return bpp == 3 ? UnfilterSubPixels<3>(in, out, n / 3) : UnfilterSubPixels<4>(in, out, n / 4);
#endif
            return UnfilterSub(in, out, n, bpp);
        case 2: return UnfilterUp(in, prev, out, n);
        case 3:
#if defined(__SSE2__)
            if (pixelPath)
                return bpp == 3 ? UnfilterAveragePixels<3>(in, prev, out, n / 3)
                                : UnfilterAveragePixels<4>(in, prev, out, n / 4);
#endif
            return UnfilterAverage(in, prev, out, n, bpp);
        case 4:
#if defined(__SSE2__)
            if (pixelPath)
                return bpp == 3 ? UnfilterPaethPixels<3>(in, prev, out, n / 3)
                                : UnfilterPaethPixels<4>(in, prev, out, n / 4);
#endif
            return UnfilterPaethScalar(in, prev, out, n, bpp);
        default: Fail("bad adaptive filter value");
    }
    (void)pixelPath;
}

// A raw row of `width` pixels into the intermediate layout.
void ConvertRow(const THeader& h, const TLayout& l, const std::uint8_t* raw, std::uint8_t* out, int width) {
    const std::size_t w = std::size_t(width);
    const int d = h.bitDepth;
    const std::size_t step = d == 16 ? 2 : 1;  // bytes per sample; the high byte comes first
    switch (l.convert) {
        case TConvert::Copy: std::memcpy(out, raw, (w * std::size_t(d) + 7) / 8); return;
        case TConvert::UnpackIndices:
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t bit = x * std::size_t(d);
                out[x] = std::uint8_t((raw[bit / 8] >> (8 - d - int(bit % 8))) & ((1u << d) - 1));
            }
            return;
        case TConvert::GreyToBgr:
            for (std::size_t x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = raw[x * step];
            return;
        case TConvert::RgbToBgr:
            if (step == 1) {
                for (std::size_t x = 0; x < w; ++x) {
                    const std::uint8_t* p = raw + 3 * x;
                    std::uint8_t* q = out + 3 * x;
                    q[0] = p[2];
                    q[1] = p[1];
                    q[2] = p[0];
                }
                return;
            }
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint8_t* p = raw + 6 * x;
                out[3 * x] = p[4];
                out[3 * x + 1] = p[2];
                out[3 * x + 2] = p[0];
            }
            return;
        case TConvert::GreyAlphaToBgra:
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint8_t* p = raw + 2 * step * x;
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = p[0];
                out[4 * x + 3] = p[step];
            }
            return;
        case TConvert::RgbaToBgra:
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint8_t* p = raw + 4 * step * x;
                std::uint8_t* q = out + 4 * x;
                q[0] = p[2 * step];
                q[1] = p[step];
                q[2] = p[0];
                q[3] = p[3 * step];
            }
            return;
        case TConvert::GreyKeyToBgra:
            for (std::size_t x = 0; x < w; ++x) {
                unsigned stored, level;
                if (d == 16) {
                    stored = BigEndian16(raw + 2 * x);
                    level = raw[2 * x];
                } else if (d == 8) {
                    stored = level = raw[x];
                } else {
                    const std::size_t bit = x * std::size_t(d);
                    stored = (raw[bit / 8] >> (8 - d - int(bit % 8))) & ((1u << d) - 1);
                    level = stored * 255 / ((1u << d) - 1);
                }
                std::uint8_t* q = out + 4 * x;
                q[0] = q[1] = q[2] = std::uint8_t(level);
                q[3] = stored == h.trnsGrey ? 0 : 255;
            }
            return;
        case TConvert::RgbKeyToBgra:
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint8_t* p = raw + 3 * step * x;
                const unsigned r = d == 16 ? BigEndian16(p) : p[0];
                const unsigned g = d == 16 ? BigEndian16(p + 2) : p[1];
                const unsigned b = d == 16 ? BigEndian16(p + 4) : p[2];
                std::uint8_t* q = out + 4 * x;
                q[0] = p[2 * step];
                q[1] = p[step];
                q[2] = p[0];
                q[3] = r == h.trnsRed && g == h.trnsGreen && b == h.trnsBlue ? 0 : 255;
            }
            return;
    }
}

// Widens a row of 2-bit pixels to 4-bit ones in place (leftmost pixel in the
// high bits in both), from the right so that nothing is overwritten before
// it is read.
void Widen2To4(std::uint8_t* row, int width) {
    for (int j = (width + 1) / 2 - 1; j >= 0; --j) {
        const int x = 2 * j;
        const unsigned left = (row[x / 4] >> (6 - 2 * (x % 4))) & 3u;
        const unsigned right = x + 1 < width ? (row[(x + 1) / 4] >> (6 - 2 * ((x + 1) % 4))) & 3u : 0u;
        row[j] = std::uint8_t(left << 4 | right);
    }
}

// 8-bit palette indices (the first `width` bytes) into B, G, R, A in place,
// from the right. Premultiplied as c -> (c * a + 255) / 256, or the tables'
// own colours for straight alpha.
void ExpandPaletteRow(const TLayout& l, std::uint8_t* row, int width) {
    for (int x = width - 1; x >= 0; --x) {
        const unsigned i = row[x];
        const unsigned a = l.alpha[i];
        std::uint8_t* p = row + 4 * std::size_t(x);
        if (l.straightPalette) {
            p[0] = l.blue[i];
            p[1] = l.green[i];
            p[2] = l.red[i];
            p[3] = std::uint8_t(a);
            continue;
        }
        p[0] = std::uint8_t((l.blue[i] * a + 255) / 256);
        p[1] = std::uint8_t((l.green[i] * a + 255) / 256);
        p[2] = std::uint8_t((l.red[i] * a + 255) / 256);
        p[3] = std::uint8_t(a);
    }
}

// The intermediate row into the delivered one, in place, with every bit past
// the last pixel cleared up to the row stride.
void FinishRow(const TLayout& l, std::uint8_t* row, int width) {
    if (l.finish == TFinish::Widen2To4) Widen2To4(row, width);
    if (l.finish == TFinish::Premultiply) PremultiplyRow(row, row, width);
    if (l.finish == TFinish::ExpandPalette) ExpandPaletteRow(l, row, width);
    const int bits = BitsPerPixel(l.format);
    const std::size_t usedBits = std::size_t(width) * std::size_t(bits);
    const std::size_t usedBytes = (usedBits + 7) / 8;
    if (usedBits % 8 != 0) row[usedBytes - 1] &= std::uint8_t(0xFF00u >> (usedBits % 8));
    std::memset(row + usedBytes, 0, RowStride(width, bits) - usedBytes);
}

// The zlib stream of the image data, spread over consecutive IDAT chunks,
// inflated by ISA-L into a buffer from which whole rows are taken.
class TImageData {
public:
    TImageData(TChunkReader& chunks, std::uint32_t firstLength, std::size_t longestRow)
        : chunks_(chunks), remaining_(firstLength), state_(new inflate_state) {
        input_.resize(kInputBlock);
        output_.resize(kOutputBlock + longestRow);
        isal_inflate_init(state_.get());
        // The 2-byte zlib header is read here; ISA-L checks the Adler-32
        // after the deflate data.
        state_->crc_flag = ISAL_ZLIB_NO_HDR_VER;
        state_->hist_bits = 0;
    }

    // The next `n` inflated bytes, valid until the next call.
    const std::uint8_t* Take(std::size_t n) {
        if (end_ - pos_ < n) Inflate(n);
        const std::uint8_t* data = output_.data() + pos_;
        pos_ += n;
        return data;
    }

    // After the last row: the rest of the stream is inflated and dropped (a
    // stream longer than the picture is allowed) so that the checksum is
    // seen, and the rest of the last IDAT chunk is passed over.
    void Finish() {
        while (!ended_) {
            pos_ = end_ = 0;
            Step();
        }
        chunks_.Finish(remaining_);
    }

private:
    // Next block of IDAT data into the inflater's input; the IDAT chunks must
    // go on until the stream ends.
    void Refill() {
        while (remaining_ == 0) {
            chunks_.Finish(0);
            remaining_ = chunks_.ReadHeader();
            if (chunks_.Type() != kIDAT) Fail("Not enough image data");
        }
        const std::size_t n = std::min<std::size_t>(remaining_, input_.size());
        chunks_.Read(input_.data(), n);
        remaining_ -= std::uint32_t(n);
        state_->next_in = input_.data();
        state_->avail_in = std::uint32_t(n);
    }

    // The zlib header, byte by byte as the chunks give it.
    void ReadZlibHeader() {
        while (headerBytes_ < 2) {
            if (state_->avail_in == 0) Refill();
            if (state_->avail_in == 0) continue;
            header_[headerBytes_++] = *state_->next_in++;
            --state_->avail_in;
            if (headerBytes_ == 1 && (header_[0] >> 4) > 7) chunks_.ChunkFail("invalid window size (libpng)");
        }
        if ((header_[0] * 256u + header_[1]) % 31 != 0) chunks_.ChunkFail("incorrect header check");
        if ((header_[0] & 15) != 8) chunks_.ChunkFail("unknown compression method");
        if (header_[1] & 0x20) chunks_.ChunkFail("missing LZ dictionary");
    }

    // Inflates until at least `n` bytes lie unread in the output buffer.
    void Inflate(std::size_t n) {
        if (pos_ > 0) {
            std::memmove(output_.data(), output_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        while (end_ < n) {
            if (ended_) Fail("Not enough image data");
            Step();
        }
    }

    // One call of the inflater into the free end of the output buffer,
    // after more input if it has none.
    void Step() {
        if (headerBytes_ < 2) ReadZlibHeader();
        // The inflater may hold output it had no room for: more input only
        // once it has given everything it could.
        if (state_->avail_in == 0 && !outputFull_) Refill();
        state_->next_out = output_.data() + end_;
        state_->avail_out = std::uint32_t(output_.size() - end_);
        const std::uint32_t inBefore = state_->avail_in, outBefore = state_->avail_out;
        const int result = isal_inflate(state_.get());
        end_ += outBefore - state_->avail_out;
        outputFull_ = state_->avail_out == 0;
        if (result < 0) InflateFail(result);
        if (state_->block_state == ISAL_BLOCK_FINISH) {
            ended_ = true;
        } else if (state_->avail_out == outBefore && state_->avail_in == inBefore && inBefore > 0) {
            // Neither input taken nor output given: never expected, but the
            // loops above must not hang on it.
            chunks_.ChunkFail("inflate made no progress");
        }
    }

    [[noreturn]] void InflateFail(int result) {
        switch (result) {
            case ISAL_INCORRECT_CHECKSUM: chunks_.ChunkFail("incorrect data check");
            case ISAL_INVALID_LOOKBACK: chunks_.ChunkFail("invalid distance too far back");
            case ISAL_INVALID_SYMBOL: chunks_.ChunkFail("invalid deflate code");
            case ISAL_INVALID_BLOCK: chunks_.ChunkFail("invalid deflate block");
            default: chunks_.ChunkFail("damaged image data");
        }
    }

    TChunkReader& chunks_;
    std::uint32_t remaining_;  // bytes of the current IDAT chunk not yet read
    std::unique_ptr<inflate_state> state_;
    std::vector<std::uint8_t> input_, output_;
    std::size_t pos_ = 0, end_ = 0;  // unread inflated bytes: output_[pos_, end_)
    std::uint8_t header_[2] = {};
    int headerBytes_ = 0;
    bool ended_ = false;
    bool outputFull_ = false;  // the last call filled the output buffer
};

// The seven passes of Adam7: first column and row, and the steps between.
struct TPass {
    int x0, y0, dx, dy;
};
constexpr TPass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

std::size_t RawRowBytes(const THeader& h, std::size_t width) {
    const std::size_t channels = h.colorType == kRgb ? 3 : h.colorType == kGreyAlpha ? 2 : h.colorType == kRgba ? 4 : 1;
    return (width * channels * std::size_t(h.bitDepth) + 7) / 8;
}

std::size_t PixelBytes(const THeader& h) { return std::max<std::size_t>(1, RawRowBytes(h, 1)); }

// Places the pixels of a pass row (intermediate layout, `bits` per pixel) at
// x = x0, x0 + dx, ... of a full row.
void ScatterPassRow(const std::uint8_t* pass, int passWidth, std::uint8_t* full, int x0, int dx, int bits) {
    if (bits >= 8) {
        const std::size_t bytes = std::size_t(bits / 8);
        for (int i = 0; i < passWidth; ++i)
            std::memcpy(full + std::size_t(x0 + i * dx) * bytes, pass + std::size_t(i) * bytes, bytes);
        return;
    }
    const unsigned mask = (1u << bits) - 1;
    for (int i = 0; i < passWidth; ++i) {
        const std::size_t from = std::size_t(i) * std::size_t(bits);
        const unsigned v = (pass[from / 8] >> (8 - bits - int(from % 8))) & mask;
        const std::size_t to = std::size_t(x0 + i * dx) * std::size_t(bits);
        const int shift = 8 - bits - int(to % 8);
        full[to / 8] = std::uint8_t((full[to / 8] & ~(mask << shift)) | (v << shift));
    }
}

void AllocateBytes(std::vector<std::uint8_t>& v, std::size_t n) {
    try {
        v.assign(n, 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

// Hands the picture's description to the sink.
void BeginSink(IRowSink& sink, const THeader& h, const TLayout& l, bool straight, std::uint64_t workingBytes) {
    TImageInfo info;
    info.Width = int(h.width);
    info.Height = int(h.height);
    info.Format = l.format;
    info.HasAlpha = l.hasAlpha;
    info.StraightAlpha = l.hasAlpha && straight;
    info.Palette = l.palette;
    info.WorkingBytes = workingBytes;
    sink.Begin(info);
}

// Reads the chunks after the image data up to IEND.
void ReadTrailer(TChunkReader& chunks) {
    for (;;) {
        const std::uint32_t length = chunks.ReadHeader();
        if (chunks.Type() == kIHDR) chunks.ChunkFail("out of place");
        chunks.Finish(length);
        if (chunks.Type() == kIEND) return;
    }
}

}  // namespace

void DecodePng(std::FILE* file, IRowSink& sink, TPngPaletteHoles holes) {
    const bool straight = sink.WantsStraightAlpha();
    TChunkReader chunks(file);
    THeader h;
    const std::uint32_t firstIdat = ReadHeader(chunks, h);
    const TLayout l = ChooseLayout(h, straight, holes == TPngPaletteHoles::Alpha);
    const int width = int(h.width), height = int(h.height);
    CheckImageLimits(width, height, BitsPerPixel(l.format));

    // The intermediate row: what an interlaced picture is assembled in.
    const std::size_t interBytes = (std::size_t(width) * std::size_t(l.interBits) + 7) / 8;
    const std::size_t rawBytes = RawRowBytes(h, std::size_t(width));
    const std::size_t bpp = PixelBytes(h);
    BeginSink(sink, h, l, straight, h.interlace ? std::uint64_t(interBytes) * std::uint64_t(height) : 0);

    std::vector<std::uint8_t> previous, current;
    AllocateBytes(previous, rawBytes);
    AllocateBytes(current, rawBytes);
    TImageData data(chunks, firstIdat, rawBytes + 1);

    if (!h.interlace) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* filtered = data.Take(rawBytes + 1);
            UnfilterRow(filtered[0], filtered + 1, previous.data(), current.data(), rawBytes, bpp);
            if (sink.WantsRow(y)) {
                std::uint8_t* row = sink.RowBuffer(y);
                ConvertRow(h, l, current.data(), row, width);
                FinishRow(l, row, width);
                sink.RowDone(y);
            }
            current.swap(previous);
        }
    } else {
        // A row is complete only after the last of the seven passes: the
        // passes are assembled in a frame of intermediate rows (no larger
        // than the bitmap the limits check allowed), delivered afterwards.
        std::vector<std::uint8_t> frame, passRow;
        AllocateBytes(frame, interBytes * std::size_t(height));
        AllocateBytes(passRow, interBytes);
        for (const TPass& pass : kAdam7) {
            const int passWidth = width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
            const int passRows = height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;
            if (passWidth == 0 || passRows == 0) continue;
            const std::size_t passBytes = RawRowBytes(h, std::size_t(passWidth));
            std::fill(previous.begin(), previous.begin() + std::ptrdiff_t(passBytes), 0);
            for (int r = 0; r < passRows; ++r) {
                const std::uint8_t* filtered = data.Take(passBytes + 1);
                UnfilterRow(filtered[0], filtered + 1, previous.data(), current.data(), passBytes, bpp);
                ConvertRow(h, l, current.data(), passRow.data(), passWidth);
                std::uint8_t* full = frame.data() + interBytes * std::size_t(pass.y0 + r * pass.dy);
                ScatterPassRow(passRow.data(), passWidth, full, pass.x0, pass.dx, l.interBits);
                current.swap(previous);
            }
        }
        data.Finish();
        ReadTrailer(chunks);
        for (int y = 0; y < height; ++y) {
            if (!sink.WantsRow(y)) continue;
            std::uint8_t* row = sink.RowBuffer(y);
            std::memcpy(row, frame.data() + interBytes * std::size_t(y), interBytes);
            FinishRow(l, row, width);
            sink.RowDone(y);
        }
        sink.End();
        return;
    }
    data.Finish();
    ReadTrailer(chunks);
    sink.End();
}

void DecodePng(std::FILE* file, IRowSink& sink) { DecodePng(file, sink, TPngPaletteHoles::Stored); }
