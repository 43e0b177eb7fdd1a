#include "PngComparison.h"

#include "Exception.h"
#include "LibpngPngReader.h"

#include <cstdio>
#include <memory>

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

// Refusals of the program's reader that come from reading the zlib stream
// whole: a damaged tail or checksum after the last row, which libpng does
// not always look at.
bool StreamTailRefusal(const TPngOutcome& o) {
    if (o.accepted || !o.allRowsGiven) return false;
    for (const char* m : {"PNG: IDAT: incorrect data check", "PNG: IDAT: invalid deflate code",
                          "PNG: IDAT: invalid deflate block", "PNG: IDAT: invalid distance too far back",
                          "PNG: IDAT: damaged image data"})
        if (o.error == m) return true;
    return false;
}

}  // namespace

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
//   tail may pass there and is refused here (after every row was given);
// - a back-reference longer than the window the zlib header names but
//   within 32 KiB: ISA-L follows it, zlib refuses it when it reaches before
//   its current output call ("invalid distance too far back");
// - an RGB file with a tRNS colour before its PLTE chunk, for a sink that
//   wants straight alpha: libpng cancels the colour but half keeps it, and
//   the old reader refused the row layout it got; ours reads the file as
//   opaque, the colour cancelled.
TPngAgreement ComparePngOutcomes(const TPngOutcome& ours, const TPngOutcome& libpng, std::string& why) {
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
        return StreamTailRefusal(ours) ? TPngAgreement::KnownDifference : TPngAgreement::Different;
    }
    why = "libpng refuses (\"" + libpng.error + "\"), ours reads it";
    if (libpng.error == "PNG: IDAT: invalid distance too far back" || libpng.error == "PNG: unexpected row layout")
        return TPngAgreement::KnownDifference;
    return TPngAgreement::Different;
}
