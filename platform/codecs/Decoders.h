#pragma once
// The decoders behind the format table. Each follows the shape described in
// ImageCodec.h. Not part of the codecs' interface: callers go through the
// table.

#include "ImageCodec.h"

void DecodeBmp(std::FILE* file, IRowSink& sink);
void DecodeJpeg(std::FILE* file, IRowSink& sink);
// How DecodePng reads a palette file whose tRNS entries are all 0 or 255
// (single-colour transparency; partial values always give alpha).
enum class TPngPaletteHoles {
    // The stored indices with the file's palette, each hole keeping its own
    // colour, as for a palette file without tRNS; a sink that wants straight
    // alpha still gets opacity 0 in the holes. What the format table reads.
    Stored,
    // 32 bits with alpha, the holes fully transparent, for every sink: an
    // icon's PNG image, which is always 32 bits with alpha.
    Alpha,
};
void DecodePng(std::FILE* file, IRowSink& sink, TPngPaletteHoles holes);
// The format table's PNG reader: holes as stored.
void DecodePng(std::FILE* file, IRowSink& sink);
void DecodeGif(std::FILE* file, IRowSink& sink);
void DecodeIco(std::FILE* file, IRowSink& sink);
// The command line's further formats.
void DecodeWebp(std::FILE* file, IRowSink& sink);
// An SVG drawn at its own size (SvgDocument.h).
void DecodeSvg(std::FILE* file, IRowSink& sink);
