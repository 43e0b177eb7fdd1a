#pragma once
// Runs a PNG through the program's reader and the libpng reference and says
// whether they agree: the same header (size, format, palette, alpha flags,
// working bytes) and the same bytes in every row, or both refusing. Shared by
// the differential test over the corpora and the differential fuzz target.

#include "Decoders.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What one reader made of one file for one kind of sink.
struct TPngOutcome {
    bool accepted = false;
    std::string error;          // the refusal's message
    bool allRowsGiven = false;  // every row reached the sink before the refusal (or the end)
    TImageInfo info;
    std::vector<std::uint8_t> rows;  // every row at its stride, top row first
};

enum class TPngReader { Ours, Libpng };

TPngOutcome DecodePngOutcome(const std::uint8_t* data, std::size_t size, TPngReader reader, bool straight,
                             TPngPaletteHoles holes);

enum class TPngAgreement {
    Same,             // identical picture, or both refuse with the same message
    RefusalWording,   // both refuse, in other words
    KnownDifference,  // a difference the program's reader makes on purpose (see the .cpp)
    Different,        // a fault in one of them
};

// Compares the outcomes for the file `data`, and says in `why` what differs
// (empty when Same).
TPngAgreement ComparePngOutcomes(const TPngOutcome& ours, const TPngOutcome& libpng, const std::uint8_t* data,
                                 std::size_t size, std::string& why);

// Whether the file's image data (its first run of IDAT chunks) is one whole
// zlib stream by zlib's own judgement with the full 32 KiB window: it ends,
// with the right Adler-32, within that data.
bool ZlibStreamWhole(const std::uint8_t* data, std::size_t size);

// The width times height that the file's header announces; 0 when the file
// does not begin with the PNG signature and an IHDR chunk.
std::uint64_t AnnouncedPixels(const std::uint8_t* data, std::size_t size);
