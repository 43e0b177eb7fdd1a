// WebP reader over libwebp (lossy and lossless, with their opacity). The
// command line reads it; the window's format table does not list it.
//
// A still picture is fed to libwebp's incremental decoder in 64 KiB pieces
// as the file is read, and each row goes to the sink as soon as the decoder
// has finished it. libwebp keeps the decoded picture whole meanwhile (a
// lossless picture cannot be decoded otherwise), 4 bytes a pixel, which
// TImageInfo::WorkingBytes reports. An animation gives its first frame,
// composed onto the canvas by libwebp's animation decoder, which holds the
// canvas and the whole file.
//
// A picture with opacity comes as pf32bit with HasAlpha, its colours
// premultiplied (c * a + 127) / 255 as every other reader here gives them,
// or straight, the file's own values, for a sink that asks
// (IRowSink::WantsStraightAlpha). A picture without opacity comes as pf24bit.

#include "Decoders.h"

#include "Exception.h"
#include "ImageLimits.h"
#include "Rows.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) { throw EInvalidImage("WebP: " + what); }

// The whole file for the animation decoder and the features query; a WebP
// file gives its own size in its first 8 bytes, so that nothing larger is
// read. The RIFF size is even and counts the bytes after it.
constexpr std::size_t kMostFileBytes = std::size_t(1) << 30;

std::string StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "broken bitstream";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "truncated file";
        case VP8_STATUS_USER_ABORT: return "aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "truncated file";
        default: return "cannot be decoded";
    }
}

// Reads up to `size` bytes; fewer only at the end of the file.
std::size_t ReadSome(std::FILE* file, std::uint8_t* out, std::size_t size) { return std::fread(out, 1, size, file); }

// The sink's row in the sink's layout from the decoder's straight B, G, R, A
// or B, G, R row.
void DeliverRow(IRowSink& sink, int y, const std::uint8_t* decoded, int width, bool alpha, bool straight) {
    if (!sink.WantsRow(y)) return;
    std::uint8_t* out = sink.RowBuffer(y);
    const std::size_t bytes = std::size_t(width) * (alpha ? 4 : 3);
    std::memcpy(out, decoded, bytes);
    // The row's padding too: every byte of the sink's buffer is written.
    const std::size_t stride = RowStride(width, alpha ? 32 : 24);
    if (stride > bytes) std::memset(out + bytes, 0, stride - bytes);
    if (alpha && !straight) PremultiplyRow(out, out, width);
    sink.RowDone(y);
}

TImageInfo InfoFor(int width, int height, bool alpha, bool straight, std::uint64_t workingBytes) {
    CheckImageLimits(width, height, alpha ? 32 : 24);
    TImageInfo info;
    info.Width = width;
    info.Height = height;
    info.Format = alpha ? pf32bit : pf24bit;
    info.HasAlpha = alpha;
    info.StraightAlpha = alpha && straight;
    info.WorkingBytes = workingBytes;
    return info;
}

struct IdecDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// The decoded picture lives in the config's output buffer, which the
// incremental decoder fills but does not free.
struct TOutputBuffer {
    WebPDecoderConfig& config;
    ~TOutputBuffer() { WebPFreeDecBuffer(&config.output); }
};

void DecodeStill(std::FILE* file, IRowSink& sink, std::vector<std::uint8_t> head, const WebPBitstreamFeatures& f) {
    const bool straight = sink.WantsStraightAlpha();
    const bool alpha = f.has_alpha != 0;
    // Checked before libwebp allocates its picture.
    const TImageInfo info =
        InfoFor(f.width, f.height, alpha, straight, std::uint64_t(f.width) * std::uint64_t(f.height) * 4);

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) Fail("the library does not match its header");
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    const TOutputBuffer output{config};
    // Declared after the buffer, so deleted before it is freed.
    std::unique_ptr<WebPIDecoder, IdecDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) throw EOutOfMemory();
    sink.Begin(info);

    int delivered = 0;
    const auto deliver = [&] {
        int lastY = 0, width = 0, height = 0, stride = 0;
        const std::uint8_t* rows = WebPIDecGetRGB(decoder.get(), &lastY, &width, &height, &stride);
        if (rows == nullptr) return;
        for (; delivered < std::min(lastY, info.Height); ++delivered)
            DeliverRow(sink, delivered, rows + std::size_t(stride) * std::size_t(delivered), info.Width, alpha,
                       straight);
    };
    std::vector<std::uint8_t> piece = std::move(head);
    for (;;) {
        const VP8StatusCode status = WebPIAppend(decoder.get(), piece.data(), piece.size());
        if (status == VP8_STATUS_OK) break;
        if (status != VP8_STATUS_SUSPENDED) Fail(StatusText(status));
        deliver();
        piece.resize(64 * 1024);
        piece.resize(ReadSome(file, piece.data(), piece.size()));
        if (piece.empty()) Fail("truncated file");
    }
    deliver();
    if (delivered != info.Height) Fail("truncated file");
    sink.End();
}

struct AnimDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

void DecodeFirstFrame(std::FILE* file, IRowSink& sink, std::vector<std::uint8_t> data, std::size_t fileSize) {
    const std::size_t have = data.size();
    data.resize(fileSize);
    if (ReadSome(file, data.data() + have, fileSize - have) != fileSize - have) Fail("truncated file");
    const bool straight = sink.WantsStraightAlpha();
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) Fail("the library does not match its header");
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData bytes{data.data(), data.size()};
    // The canvas size is checked before the decoder allocates it.
    WebPAnimInfo anim{};
    {
        std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&bytes), WebPDemuxDelete);
        if (!demux) Fail("broken animation");
        anim.canvas_width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
        anim.canvas_height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
        anim.frame_count = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    }
    if (anim.frame_count == 0) Fail("an animation without frames");
    const TImageInfo info = InfoFor(int(anim.canvas_width), int(anim.canvas_height), true, straight,
                                    std::uint64_t(anim.canvas_width) * anim.canvas_height * 8 + data.size());
    std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&bytes, &options));
    if (!decoder) Fail("broken animation");
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) Fail("broken first frame");
    sink.Begin(info);
    for (int y = 0; y < info.Height; ++y)
        DeliverRow(sink, y, canvas + std::size_t(info.Width) * 4 * std::size_t(y), info.Width, true, straight);
    sink.End();
}

}  // namespace

void DecodeWebp(std::FILE* file, IRowSink& sink) {
    // The RIFF header: "RIFF", the size of what follows, "WEBP".
    std::vector<std::uint8_t> head(12);
    if (ReadSome(file, head.data(), head.size()) != head.size() || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.data() + 8, "WEBP", 4) != 0)
        Fail("not a WebP file");
    const std::size_t riffSize =
        std::size_t(head[4]) | std::size_t(head[5]) << 8 | std::size_t(head[6]) << 16 | std::size_t(head[7]) << 24;
    if (riffSize + 8 > kMostFileBytes) Fail("a file larger than 1 GiB");
    if (riffSize < 4) Fail("a RIFF size of " + std::to_string(riffSize) + ", shorter than its own header");
    // Enough for the features: the chunk headers up to the frame's header,
    // read in growing pieces when chunks (a colour profile) come first.
    WebPBitstreamFeatures features;
    for (std::size_t want = 4096;; want *= 4) {
        const std::size_t have = head.size();
        head.resize(std::max(have, std::min(want, riffSize + 8)));
        head.resize(have + ReadSome(file, head.data() + have, head.size() - have));
        const VP8StatusCode status = WebPGetFeatures(head.data(), head.size(), &features);
        if (status == VP8_STATUS_OK) break;
        if (status != VP8_STATUS_NOT_ENOUGH_DATA || head.size() == have) Fail(StatusText(status));
    }
    if (features.width <= 0 || features.height <= 0) Fail("a picture without pixels");
    if (features.has_animation)
        DecodeFirstFrame(file, sink, std::move(head), riffSize + 8);
    else
        DecodeStill(file, sink, std::move(head), features);
}
