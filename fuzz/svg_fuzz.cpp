// Feeds arbitrary bytes to the SVG reader and draws the document at 16 x 16,
// as the command line draws an icon's smallest image. Our own exceptions are
// the expected way to refuse a document; anything else is a finding.

#include "Exception.h"
#include "SvgDocument.h"

#include <cstdint>
#include <vector>

namespace {

// Takes the rows and checks the row contract: every row once, in range.
class RowSink : public IRowSink {
public:
    void Begin(const TImageInfo& info) override {
        if (info.Width != 16 || info.Height != 16 || info.Format != pf32bit) __builtin_trap();
        row_.assign(RowStride(info.Width, 32), 0);
    }
    std::uint8_t* RowBuffer(int y) override {
        if (y < 0 || y >= 16 || seen_[y]) __builtin_trap();
        return row_.data();
    }
    void RowDone(int y) override { seen_[y] = true; }

private:
    std::vector<std::uint8_t> row_;
    bool seen_[16] = {};
};

}  // namespace

// fontconfig, which librsvg's text drawing starts, keeps its configuration
// for the whole process and leaves some of it unreachable at exit; that is
// not a finding about the reader.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const TSvgDocument document(data, size);
        RowSink sink;
        document.Render(sink, 16, 16, 0, 0, document.Width(), document.Height(), 0, 0, 16, 16);
    } catch (const Exception&) {
    }
    return 0;
}
