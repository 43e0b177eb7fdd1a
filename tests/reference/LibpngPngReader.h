#pragma once
// The former libpng-based PNG reader, for the tests, fuzz targets and
// benchmarks only: the reference for the program's own PNG reader. Same
// contract as DecodePng (Decoders.h); refusals carry libpng's messages.

#include "Decoders.h"

#include <cstdio>

void DecodePngWithLibpng(std::FILE* file, IRowSink& sink, TPngPaletteHoles holes);
