// The limit for the PNG reader: ISA-L's inflate alone on a PNG's image data,
// as our reader runs it (streaming through a 256 KiB buffer, the zlib header
// skipped, the Adler-32 checked), with no chunk parsing beyond finding the
// IDAT chunks, no CRC, no unfiltering. Reads the file whole first.
//
//     gloxen_bench_plain_inflate PICTURE.png
//
// Prints the inflated size; exit status 1 when the stream is damaged.

#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gloxen_bench_plain_inflate PICTURE.png\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) return 1;
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[1 << 16];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    std::fclose(file);

    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_ZLIB_NO_HDR_VER;
    std::vector<std::uint8_t> out(256 * 1024);
    std::uint64_t total = 0;
    bool header = false;
    for (std::size_t at = 8; at + 12 <= bytes.size() && state->block_state != ISAL_BLOCK_FINISH;) {
        const std::uint32_t length = std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
                                     std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const bool idat = bytes[at + 4] == 'I' && bytes[at + 5] == 'D' && bytes[at + 6] == 'A' && bytes[at + 7] == 'T';
        if (idat) {
            std::size_t skip = header ? 0 : 2;  // the zlib header, in the first IDAT
            header = true;
            state->next_in = bytes.data() + at + 8 + skip;
            state->avail_in = length - std::uint32_t(skip);
            do {
                state->next_out = out.data();
                state->avail_out = std::uint32_t(out.size());
                if (isal_inflate(state.get()) < 0) {
                    std::fprintf(stderr, "gloxen_bench_plain_inflate: damaged stream\n");
                    return 1;
                }
                total += out.size() - state->avail_out;
            } while (state->avail_out == 0 && state->block_state != ISAL_BLOCK_FINISH);
        }
        at += 12 + length;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return state->block_state == ISAL_BLOCK_FINISH ? 0 : 1;
}
