/*
 * Turns rendered icon images and RGBA pictures into the stored images of an icon or cursor file,
 * either as bitmaps (info header, colour rows, mask rows, optionally re-stored with a palette) or
 * as PNG files, and lays those images out as a whole file. Owning `TIconEntry` values are turned
 * into `TIconEntryView`s, which only reference bytes, so the entries must outlive every view made
 * from them. IconDirectory checks all entries and computes each record's offset in the order
 * DataOrder gives. IconFileBytes and WriteEntries then emit the directory and the pieces in that
 * same order. Because the directory is built first, a refused entry throws before any output
 * exists.
 */
#include "IconFile.h"

#include "Exception.h"
#include "LittleEndian.h"
#include "PixelFormats.h"
#include "PngStream.h"

#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <tuple>
#include <utility>

namespace {

std::uint32_t GetBE32(const std::uint8_t* in) {
    // PNG stores its IHDR width and height most significant byte first, unlike the little-endian
    // icon and bitmap fields.
    return std::uint32_t(in[0]) << 24 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 8 | std::uint32_t(in[3]);
}

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Whether the stored image is one of the entry's stated size, so that the
// directory never describes an image other than the one that follows it.
bool DataMatchesSize(const TIconEntryView& entry) {
    // The first piece is where the size fields live in both forms: a PNG view holds the whole file
    // there, and a bitmap view holds either its info header alone or its whole data, which starts
    // with that header.
    const std::span<const std::uint8_t> d = entry.Pieces[0];
    // For a bitmap, the info header's height is double the entry's height, e.g. a 32 x 32 entry
    // needs 40, 32, 64.
    if (entry.Png) {
        // Signature, then the IHDR chunk: length 13, type, width, height.
        return d.size() >= 24 && std::memcmp(d.data(), PngSignature, 8) == 0 &&
               std::memcmp(d.data() + 12, "IHDR", 4) == 0 && GetBE32(d.data() + 16) == std::uint32_t(entry.Width) &&
               GetBE32(d.data() + 20) == std::uint32_t(entry.Height);
    }
    // The info header's height counts the colour rows and the mask rows.
    return d.size() >= BitmapInfoHeaderSize && GetU32(d.data()) == BitmapInfoHeaderSize &&
           GetU32(d.data() + 4) == std::uint32_t(entry.Width) &&
           GetU32(d.data() + 8) == std::uint32_t(entry.Height) * 2;
}

// The order in which the entries' data follow the directory: the PNG images
// first, then the bitmaps, each group in the order given. GdkPixbuf's loader
// reads an icon as a stream: when a larger PNG image lies after the bitmap it
// shows, it has passed that bitmap's rows by the time it knows which image
// to show, and draws garbage. Other readers go by the offsets.
std::vector<std::size_t> DataOrder(const std::vector<TIconEntryView>& entries) {
    std::vector<std::size_t> order;
    // Two passes keep the given order within each group; e.g. entries [bitmap, PNG, bitmap] give
    // the order 1, 0, 2.
    for (bool png : {true, false})
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].Png == png) order.push_back(i);
    return order;
}

std::vector<TIconEntryView> ViewsOf(const std::vector<TIconEntry>& entries) {
    std::vector<TIconEntryView> views;
    // Reserving up front means the vector is allocated once.
    views.reserve(entries.size());
    for (const TIconEntry& entry : entries) views.push_back(ViewOf(entry));
    return views;
}

// `rgba` (width x height, R, G, B, A, rows top-down) as a PNG file.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba) {
    TPngStream png(width, height);
    png.WriteRows(rgba.data(), height, std::size_t(width) * 4);
    return png.Finish();
}

}  // namespace

std::vector<std::uint8_t> ZeroedBuffer(std::size_t size) {
    try {
        // The vector's constructor value-initialises every byte to zero. An allocation failure
        // becomes the program's own out-of-memory exception.
        return std::vector<std::uint8_t>(size);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

TIconEntryView ViewOf(const TIconEntry& entry) {
    TIconEntryView view;
    view.Width = entry.Width;
    view.Height = entry.Height;
    view.BitCount = entry.BitCount;
    view.Png = entry.Png;
    view.ColorCount = entry.ColorCount;
    view.HotspotX = entry.HotspotX;
    view.HotspotY = entry.HotspotY;
    // The whole stored image goes into one piece; the other two stay empty, so Size() is just the
    // data's length.
    view.Pieces[0] = entry.Data;
    return view;
}

TIconEntryView ViewOf(const TIconImage& image, const std::array<std::uint8_t, BitmapInfoHeaderSize>& header) {
    TIconEntryView view;
    view.Width = image.Header.biWidth;
    // biHeight counts both the colour rows and the mask rows, so a header height of 64 is a
    // 32-pixel-high image.
    view.Height = image.Header.biHeight / 2;
    view.BitCount = image.Header.biBitCount;
    view.Png = false;
    // The pieces point into `header` and the image's own buffers, so the caller must keep the
    // header array alive as long as the view (BmpEntry keeps it in a local).
    view.Pieces = {std::span<const std::uint8_t>(header), std::span<const std::uint8_t>(image.ColorBits),
                   std::span<const std::uint8_t>(image.MaskBits)};
    return view;
}

std::vector<TIconDirEntry> IconDirectory(const std::vector<TIconEntryView>& entries, TIconFileType type) {
    // The directory's idCount is a 16-bit field, which sets the upper limit checked next.
    if (entries.empty()) throw Exception("An icon file needs at least one image");
    if (entries.size() > std::numeric_limits<std::uint16_t>::max())
        throw Exception("An icon file holds at most 65535 images, not " + std::to_string(entries.size()));

    // Readers pick an image by its size and bit count, so those two together
    // name one image.
    std::set<std::tuple<int, int, int>> sizes;
    // All entries are checked before any record is filled, so a bad entry anywhere refuses the
    // whole file.
    for (const TIconEntryView& e : entries) {
        if (e.Width <= 0 || e.Height <= 0)
            throw EInvalidGraphic("An icon image of " + SizeText(e.Width, e.Height) + " cannot be stored");
        // `insert` reports false when the tuple is already present, e.g. two 32 x 32 images at 32
        // bits.
        if (!sizes.insert({e.Width, e.Height, e.BitCount}).second)
            throw Exception("The icon would hold two images of " + SizeText(e.Width, e.Height) + " at " +
                            std::to_string(e.BitCount) + " bits; each size and depth may appear only once");
        if (e.BitCount <= 0 || e.BitCount > std::numeric_limits<std::uint16_t>::max())
            throw Exception("The icon image of " + SizeText(e.Width, e.Height) + " has no valid colour depth");
        if (e.ColorCount < 0 || e.ColorCount > 255)
            throw Exception("The icon image of " + SizeText(e.Width, e.Height) + " has no valid colour count");
        // A cursor's hot spot must lie within the image, e.g. 0..31 on each axis for a 32 x 32
        // image, because it replaces wPlanes and wBitCount in the record.
        if (type == TIconFileType::Cursor &&
            (e.HotspotX < 0 || e.HotspotY < 0 || e.HotspotX >= e.Width || e.HotspotY >= e.Height))
            throw Exception("The cursor image of " + SizeText(e.Width, e.Height) + " has its hot spot (" +
                            std::to_string(e.HotspotX) + ", " + std::to_string(e.HotspotY) + ") outside it");
        if (!DataMatchesSize(e))
            throw EInvalidGraphic(std::string("The icon image of ") + SizeText(e.Width, e.Height) + " does not hold " +
                                  (e.Png ? "a PNG picture" : "a bitmap") + " of that size");
    }

    std::vector<TIconDirEntry> records(entries.size());
    // The data begin after the 6-byte header and the 16-byte records, e.g. at 6 + 16·3 = 54 for
    // three entries.
    std::uint64_t offset = IconDirHeaderSize + IconDirEntrySize * entries.size();
    // Records are filled in the data's order, so each offset follows the previous entry's data,
    // but each record keeps the slot of its entry's index.
    for (const std::size_t i : DataOrder(entries)) {
        const TIconEntryView& e = entries[i];
        // Every entry must start, and the last one end, within 32-bit offsets.
        if (offset + e.Size() > std::numeric_limits<std::uint32_t>::max())
            throw EOutOfResources("The icon is too large for the icon file format");
        TIconDirEntry& record = records[i];
        // Only the low 8 bits are stored: 256 & 0xFF gives 0, which readers take as 256; 48 stays
        // 48.
        record.bWidth = std::uint8_t(e.Width & 0xFF);
        record.bHeight = std::uint8_t(e.Height & 0xFF);
        record.bColorCount = std::uint8_t(e.ColorCount);
        record.bReserved = 0;
        if (type == TIconFileType::Cursor) {
            record.wPlanes = std::uint16_t(e.HotspotX);
            record.wBitCount = std::uint16_t(e.HotspotY);
        } else {
            record.wPlanes = 1;
            record.wBitCount = std::uint16_t(e.BitCount);
        }
        record.dwBytesInRes = std::uint32_t(e.Size());
        record.dwImageOffset = std::uint32_t(offset);
        offset += e.Size();
    }
    return records;
}

TIconEntry BmpEntry(const TIconImage& rendered) {
    // The header bytes live in this local array, which the view references until the copy below is
    // done.
    const auto header = BitmapInfoHeaderBytes(rendered.Header);
    const TIconEntryView view = ViewOf(rendered, header);
    TIconEntry entry;
    entry.Width = view.Width;
    entry.Height = view.Height;
    entry.BitCount = view.BitCount;
    entry.Png = false;
    // The view's size is the info header plus the colour rows plus the mask rows, so the pieces
    // fill the buffer exactly.
    entry.Data = ZeroedBuffer(view.Size());
    std::uint8_t* out = entry.Data.data();
    for (const std::span<const std::uint8_t> piece : view.Pieces) {
        // An empty piece may have a null data pointer, which memcpy must not be given even with a
        // size of 0.
        if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    return entry;
}

std::vector<std::uint8_t> PngPixels(const TIconImage& rendered) {
    const int width = rendered.Header.biWidth, height = rendered.Header.biHeight / 2;
    // The bytes per pixel follow from the header's depth, e.g. 24 bits gives 3 and 32 bits gives
    // 4.
    const int bytesPerPixel = rendered.Header.biBitCount / 8;
    // Each stored row is padded to 4 bytes, e.g. 10 pixels at 24 bits take 30 bytes, padded to 32.
    const std::size_t colorStride = IconDIBSize(width, 1, rendered.Header.biBitCount);
    const std::size_t maskStride = IconDIBSize(width, 1, 1);
    // The rows are stored bottom-up; the PNG's run top-down.
    std::vector<std::uint8_t> rgba = ZeroedBuffer(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        // Output row 0 comes from stored row height − 1, which turns the bottom-up rows into
        // top-down ones.
        const std::size_t fileRow = std::size_t(height - 1 - y);
        const std::uint8_t* pixel = rendered.ColorBits.data() + colorStride * fileRow;
        const std::uint8_t* mask = rendered.MaskBits.data() + maskStride * fileRow;
        std::uint8_t* out = rgba.data() + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x, pixel += bytesPerPixel, out += 4) {
            // A set mask bit means the pixel is transparent, so it becomes fully clear black
            // regardless of its stored colour.
            if (raster::MaskBit(mask, x)) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            // Bitmap pixels are stored blue, green, red, so the bytes are reversed into R, G, B.
            out[0] = pixel[2];
            out[1] = pixel[1];
            out[2] = pixel[0];
            // A 24-bit image has no opacity byte, so every unmasked pixel becomes fully opaque.
            out[3] = bytesPerPixel == 4 ? pixel[3] : 255;
        }
    }
    return rgba;
}

TIconEntry PngEntry(const TIconImage& rendered) {
    // The pixels are converted to top-down RGBA, encoded as a PNG, and wrapped with the same size
    // that the IHDR then records.
    return PngEntry(rendered.Header.biWidth, rendered.Header.biHeight / 2,
                    EncodePng(rendered.Header.biWidth, rendered.Header.biHeight / 2, PngPixels(rendered)));
}

TIconEntry PngEntry(int width, int height, std::vector<std::uint8_t> png) {
    TIconEntry entry;
    entry.Width = width;
    entry.Height = height;
    // The directory always gives 32 bits for PNG, whatever the depth of the rendered source.
    entry.BitCount = 32;
    entry.Png = true;
    entry.Data = std::move(png);
    return entry;
}

TIconImage RenderRgba(const TRgbaImage& picture, TPixelFormat depth, bool useKey, TColor key, bool keepAlpha) {
    // Checked before any work, because only a 32-bit pixel has a fourth byte to hold the picture's
    // alpha.
    if (keepAlpha && depth != pf32bit)
        throw Exception(
            "The picture's own transparency can only be kept in a 32-bit icon: choose 32 bits per pixel, "
            "or leave the transparency to the mask");
    const int width = picture.Width, height = picture.Height;
    // The pixel array must hold exactly 4 bytes per pixel, e.g. 1024 bytes for 16 x 16.
    if (width < 0 || height < 0 || picture.Pixels.size() != std::size_t(width) * std::size_t(height) * 4)
        throw EInvalidGraphic("The picture's pixels do not match its size of " + SizeText(width, height));

    // The colours alone, as the window's renderer takes a picture.
    TBitmap colors;
    colors.SetPixelFormat(pf24bit);
    colors.SetSizeForOverwrite(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = picture.Row(y);
        std::uint8_t* out = colors.ScanLine(y);
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    // The renderer applies the colour reduction, the key and its own mask; the loop below only
    // adds the picture's opacity to that result.
    TIconImage icon = RenderIconEx(colors, width, height, useKey, key, depth);

    // The picture's opacity on top of the rendered pixels and mask. Both
    // arrays are bottom-up with rows padded to 4 bytes.
    const int bytesPerPixel = icon.Header.biBitCount / 8;
    const std::size_t colorStride = IconDIBSize(width, 1, icon.Header.biBitCount);
    const std::size_t maskStride = IconDIBSize(width, 1, 1);
    for (int y = 0; y < height; ++y) {
        const std::size_t fileRow = std::size_t(height - 1 - y);
        const std::uint8_t* in = picture.Row(y);
        std::uint8_t* pixel = icon.ColorBits.data() + colorStride * fileRow;
        std::uint8_t* mask = icon.MaskBits.data() + maskStride * fileRow;
        for (int x = 0; x < width; ++x, in += 4, pixel += bytesPerPixel) {
            const std::uint8_t alpha = in[3];
            // Alpha 0 masks the pixel even when the key did not, and clears its colour (and its
            // opacity at 32 bits) to match the masked pixels that PngPixels writes.
            if (alpha == 0) {
                raster::SetMaskBit(mask, x);
                pixel[0] = pixel[1] = pixel[2] = 0;
                if (bytesPerPixel == 4) pixel[3] = 0;
            } else if (keepAlpha && !raster::MaskBit(mask, x)) {
                // keepAlpha was accepted only with pf32bit, so the pixel has a fourth byte here.
                pixel[3] = alpha;
            }
        }
    }
    return icon;
}

TIconEntry EntryFromRgba(const TRgbaImage& picture, TPixelFormat depth, bool useKey, TColor key, bool keepAlpha,
                         bool png) {
    const TIconImage icon = RenderRgba(picture, depth, useKey, key, keepAlpha);
    return png ? PngEntry(icon) : BmpEntry(icon);
}

std::vector<std::uint8_t> IconFileBytes(const std::vector<TIconEntryView>& entries, TIconFileType type) {
    // The directory is built first, so invalid entries are refused before the large buffer is
    // allocated.
    const std::vector<std::uint8_t> directory = IconDirBytes(IconDirectory(entries, type), std::uint16_t(type));
    std::uint64_t total = directory.size();
    for (const TIconEntryView& e : entries) total += e.Size();
    std::vector<std::uint8_t> bytes;
    try {
        // A single reservation of the exact total lets the inserts below append without
        // reallocating. An allocation failure becomes EOutOfMemory.
        bytes.reserve(std::size_t(total));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    bytes.insert(bytes.end(), directory.begin(), directory.end());
    // This is the same order IconDirectory used for the offsets, so each piece lands where its
    // record says.
    for (const std::size_t i : DataOrder(entries))
        for (const std::span<const std::uint8_t> piece : entries[i].Pieces)
            bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

std::vector<std::uint8_t> IconFileBytes(const std::vector<TIconEntry>& entries, TIconFileType type) {
    return IconFileBytes(ViewsOf(entries), type);
}

namespace {

void WriteEntries(const std::string& fileName, const std::vector<TIconEntryView>& entries, TIconFileType type,
                  TSafeFile::TWriteFunction write, TSafeFile::TSyncFunction sync) {
    // The directory is checked and built before TSafeFile is constructed, so refused entries
    // create no file.
    const std::vector<std::uint8_t> directory = IconDirBytes(IconDirectory(entries, type), std::uint16_t(type));
    TSafeFile file(fileName, std::move(write), std::move(sync));
    file.Write(directory.data(), directory.size());
    for (const std::size_t i : DataOrder(entries))
        for (const std::span<const std::uint8_t> piece : entries[i].Pieces)
            if (!piece.empty()) file.Write(piece.data(), piece.size());
    // Commit comes only after every piece has been written, which is when the header says an
    // existing file is replaced.
    file.Commit();
}

}  // namespace

void WriteIconEntries(const std::string& fileName, const std::vector<TIconEntryView>& entries,
                      TSafeFile::TWriteFunction write, TSafeFile::TSyncFunction sync) {
    WriteEntries(fileName, entries, TIconFileType::Icon, std::move(write), std::move(sync));
}

void WriteIconEntries(const std::string& fileName, const std::vector<TIconEntry>& entries,
                      TSafeFile::TWriteFunction write, TSafeFile::TSyncFunction sync) {
    // The temporary views live until the end of this full expression, which covers the whole
    // write.
    WriteIconEntries(fileName, ViewsOf(entries), std::move(write), std::move(sync));
}

void WriteIconEntries(const std::string& fileName, const std::vector<TIconEntry>& entries, TIconFileType type,
                      TSafeFile::TWriteFunction write, TSafeFile::TSyncFunction sync) {
    WriteEntries(fileName, ViewsOf(entries), type, std::move(write), std::move(sync));
}

TIconEntry PaletteEntry(const TIconEntry& bitmap, int bits) {
    if (bits != 1 && bits != 4 && bits != 8) throw Exception("A palette image has 1, 4 or 8 bits per pixel");
    const int width = bitmap.Width, height = bitmap.Height;
    const std::vector<std::uint8_t>& in = bitmap.Data;
    // Offset 14 of the info header is biBitCount, so the stored header must also say 24 bits.
    if (bitmap.Png || width <= 0 || height <= 0 || bitmap.BitCount != 24 || in.size() < BitmapInfoHeaderSize ||
        GetU16(in.data() + 14) != 24)
        throw EInvalidGraphic("Only a 24-bit bitmap image can be stored again with a palette");
    const std::size_t colorStride = IconDIBSize(width, 1, 24);
    const std::size_t colorSize = IconDIBSize(width, height, 24);
    const std::size_t maskSize = IconDIBSize(width, height, 1);
    if (in.size() != BitmapInfoHeaderSize + colorSize + maskSize)
        throw EInvalidGraphic("The icon image of " + SizeText(width, height) + " does not hold a bitmap of that size");

    // The table: each colour once, in the order the rows show them.
    const std::size_t entries = std::size_t(1) << bits;
    std::vector<std::uint32_t> table;
    std::vector<std::uint8_t> indices = ZeroedBuffer(std::size_t(width) * std::size_t(height));
    const std::uint8_t* colors = in.data() + BitmapInfoHeaderSize;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* p = colors + colorStride * std::size_t(row);
        for (int x = 0; x < width; ++x, p += 3) {
            // Blue, green and red are packed into one key, so equal colours compare equal.
            const std::uint32_t bgr = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
            // A linear search is enough because the table never exceeds 256 entries; a colour not
            // found gets the next free index.
            std::size_t index = 0;
            while (index < table.size() && table[index] != bgr) ++index;
            if (index == table.size()) {
                // A new colour arriving when the table is already full means the image needs more
                // than this depth can hold.
                if (table.size() == entries)
                    throw Exception("The icon image of " + SizeText(width, height) + " has more than " +
                                    std::to_string(entries) + " colours and cannot be stored at " +
                                    std::to_string(bits) + " bits");
                table.push_back(bgr);
            }
            // Indices are below 256, so they fit a byte. They are kept in stored (bottom-up) row
            // order, which the rows below keep.
            indices[std::size_t(row) * std::size_t(width) + std::size_t(x)] = std::uint8_t(index);
        }
    }

    const std::size_t indexStride = IconDIBSize(width, 1, bits);
    const std::size_t indexSize = IconDIBSize(width, height, bits);
    TIconEntry out;
    out.Width = width;
    out.Height = height;
    out.BitCount = bits;
    out.Png = false;
    // bColorCount is a byte, so a full table of 256 entries is recorded as 0.
    out.ColorCount = bits < 8 ? int(entries) : 0;
    out.HotspotX = bitmap.HotspotX;
    out.HotspotY = bitmap.HotspotY;
    // The zero fill matters: unused table slots stay black, each entry's fourth byte stays 0, and
    // the OR-packing of indices below needs zeroed rows, including their padding.
    out.Data = ZeroedBuffer(BitmapInfoHeaderSize + 4 * entries + indexSize + maskSize);
    std::uint8_t* o = out.Data.data();
    std::memcpy(o, in.data(), BitmapInfoHeaderSize);
    // Offset 14 is biBitCount and offset 20 is biSizeImage, the new size of the index rows.
    PutU16(o + 14, std::uint16_t(bits));
    PutU32(o + 20, std::uint32_t(indexSize));
    PutU32(o + 32, 0);  // a full table of 2^bits entries
    // biClrImportant is set to 0 as well.
    PutU32(o + 36, 0);
    o += BitmapInfoHeaderSize;
    for (std::size_t i = 0; i < table.size(); ++i) {
        o[4 * i] = std::uint8_t(table[i]);
        o[4 * i + 1] = std::uint8_t(table[i] >> 8);
        o[4 * i + 2] = std::uint8_t(table[i] >> 16);
    }
    // The table takes its full 2^bits slots, even when fewer colours were found.
    o += 4 * entries;
    for (int row = 0; row < height; ++row) {
        std::uint8_t* line = o + indexStride * std::size_t(row);
        const std::uint8_t* index = indices.data() + std::size_t(row) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            // The first pixel takes the highest bits: at 4 bits, x = 0 with index 3 and x = 1 with
            // index 5 give the byte 0x35; at 1 bit, x = 0 fills bit 7.
            const unsigned value = index[x];
            if (bits == 8)
                line[x] = std::uint8_t(value);
            else if (bits == 4)
                line[x / 2] |= std::uint8_t(value << (x % 2 == 0 ? 4 : 0));
            else
                line[x / 8] |= std::uint8_t(value << (7 - x % 8));
        }
    }
    o += indexSize;
    // The width and height are unchanged, so the AND mask is copied byte for byte from after the
    // 24-bit colour rows.
    std::memcpy(o, in.data() + BitmapInfoHeaderSize + colorSize, maskSize);
    return out;
}
