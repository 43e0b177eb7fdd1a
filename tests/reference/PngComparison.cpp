#include "PngComparison.h"

#include "Exception.h"
#include "LibpngPngReader.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

#include <zlib.h>

namespace {

// Keeps every row at its stride and notes which arrived.
class TKeepingSink : public IRowSink {
public:
    TKeepingSink(bool straight, TPngOutcome& out) : straight_(straight), out_(out) {}
    bool WantsStraightAlpha() const override { return straight_; }
    void Begin(const TImageInfo& info) override {
        out_.info = info;
        stride_ = RowStride(info.Width, BitsPerPixel(info.Format));
        out_.rows.assign(stride_ * std::size_t(info.Height), 0xCD);
        seen_.assign(std::size_t(info.Height), false);
    }
    std::uint8_t* RowBuffer(int y) override { return out_.rows.data() + stride_ * std::size_t(y); }
    void RowDone(int y) override {
        seen_[std::size_t(y)] = true;
        out_.allRowsGiven = true;
        for (const bool s : seen_) out_.allRowsGiven = out_.allRowsGiven && s;
    }

private:
    bool straight_;
    TPngOutcome& out_;
    std::size_t stride_ = 0;
    std::vector<bool> seen_;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool SameHeader(const TImageInfo& a, const TImageInfo& b) {
    return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.Palette == b.Palette &&
           a.HasAlpha == b.HasAlpha && a.StraightAlpha == b.StraightAlpha && a.WorkingBytes == b.WorkingBytes;
}

// Refusals of the program's reader that concern the zlib stream: damaged
// data or checksum, or image data that ends before the stream does.
bool StreamRefusal(const TPngOutcome& o) {
    for (const char* m :
         {"PNG: IDAT: incorrect data check", "PNG: IDAT: invalid deflate code", "PNG: IDAT: invalid deflate block",
          "PNG: IDAT: invalid distance too far back", "PNG: IDAT: damaged image data", "PNG: Not enough image data"})
        if (o.error == m) return true;
    return false;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

std::uint64_t AnnouncedPixels(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t kSignatureAndHeader[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    if (size < 24 || !std::equal(std::begin(kSignatureAndHeader), std::end(kSignatureAndHeader), data)) return 0;
    return std::uint64_t(BigEndian32(data + 16)) * BigEndian32(data + 20);
}

bool ZlibStreamWhole(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> stream;
    bool inIdat = false;
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = BigEndian32(data + at);
        if (length > size - at - 12) break;
        const bool idat = std::equal(data + at + 4, data + at + 8, "IDAT");
        if (idat) stream.insert(stream.end(), data + at + 8, data + at + 8 + length);
        if (inIdat && !idat) break;
        inIdat = idat;
        at += 12 + std::size_t(length);
    }
    z_stream z{};
    if (inflateInit2(&z, 15) != Z_OK) return false;
    z.next_in = stream.data();
    z.avail_in = uInt(stream.size());
    std::vector<std::uint8_t> out(64 * 1024);
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_BUF_ERROR && z.avail_in == 0) break;
        if (result == Z_BUF_ERROR) result = Z_OK;
    }
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

TPngOutcome DecodePngOutcome(const std::uint8_t* data, std::size_t size, TPngReader reader, bool straight,
                             TPngPaletteHoles holes) {
    TPngOutcome out;
    TKeepingSink sink(straight, out);
    std::unique_ptr<std::FILE, FileCloser> file(::fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
    if (!file) throw EOutOfMemory();
    try {
        if (reader == TPngReader::Ours)
            DecodePng(file.get(), sink, holes);
        else
            DecodePngWithLibpng(file.get(), sink, holes);
        out.accepted = true;
    } catch (const Exception& e) {
        out.error = e.Message();
    }
    return out;
}

// The differences made on purpose:
// - the program's reader reads the zlib stream to its end and checks its
//   Adler-32 always; libpng stops after the last row and checks the rest
//   only when its input buffer holds it, so a file with a damaged stream
//   tail may pass there and is refused here (zlib itself, reading the whole
//   stream, must find it damaged);
// - a back-reference longer than the window the zlib header names but
//   within 32 KiB: ISA-L follows it, zlib refuses it when it reaches before
//   its current output call ("invalid distance too far back");
// - an RGB file with a tRNS colour before its PLTE chunk, for a sink that
//   wants straight alpha: libpng cancels the colour but half keeps it, and
//   the old reader refused the row layout it got; ours reads the file as
//   opaque, the colour cancelled.
TPngAgreement ComparePngOutcomes(const TPngOutcome& ours, const TPngOutcome& libpng, const std::uint8_t* data,
                                 std::size_t size, std::string& why) {
    why.clear();
    if (!ours.accepted && !libpng.accepted) {
        if (ours.error == libpng.error) return TPngAgreement::Same;
        why = "ours \"" + ours.error + "\", libpng \"" + libpng.error + "\"";
        return TPngAgreement::RefusalWording;
    }
    if (ours.accepted && libpng.accepted) {
        if (!SameHeader(ours.info, libpng.info)) {
            why = "headers differ: ours " + std::to_string(ours.info.Width) + "x" + std::to_string(ours.info.Height) +
                  " format " + std::to_string(int(ours.info.Format)) + " palette " +
                  std::to_string(ours.info.Palette.size()) + " alpha " + std::to_string(ours.info.HasAlpha) +
                  std::to_string(ours.info.StraightAlpha) + " working " + std::to_string(ours.info.WorkingBytes) +
                  "; libpng " + std::to_string(libpng.info.Width) + "x" + std::to_string(libpng.info.Height) +
                  " format " + std::to_string(int(libpng.info.Format)) + " palette " +
                  std::to_string(libpng.info.Palette.size()) + " alpha " + std::to_string(libpng.info.HasAlpha) +
                  std::to_string(libpng.info.StraightAlpha) + " working " + std::to_string(libpng.info.WorkingBytes);
            return TPngAgreement::Different;
        }
        if (ours.rows != libpng.rows) {
            std::size_t at = 0;
            while (ours.rows[at] == libpng.rows[at]) ++at;
            why = "pixels differ from byte " + std::to_string(at);
            return TPngAgreement::Different;
        }
        return TPngAgreement::Same;
    }
    if (!ours.accepted) {
        why = "ours refuses (\"" + ours.error + "\"), libpng reads it";
        return StreamRefusal(ours) && !ZlibStreamWhole(data, size) ? TPngAgreement::KnownDifference
                                                                   : TPngAgreement::Different;
    }
    why = "libpng refuses (\"" + libpng.error + "\"), ours reads it";
    if (libpng.error == "PNG: IDAT: invalid distance too far back" && ZlibStreamWhole(data, size))
        return TPngAgreement::KnownDifference;
    if (libpng.error == "PNG: unexpected row layout") return TPngAgreement::KnownDifference;
    return TPngAgreement::Different;
}
