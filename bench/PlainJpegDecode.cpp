// The yardstick for the converter's JPEG roads: libjpeg alone decoding one
// file at its full size, row by row into one reused row (as djpeg does to a
// null output), with the library's defaults.
//
//     gloxen_bench_plain_jpeg PICTURE.jpg
//
// Exit status 1 when the file cannot be read.

#include <cstdio>
#include <vector>

#include <jpeglib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gloxen_bench_plain_jpeg PICTURE.jpg\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) return 1;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);  // libjpeg's own error exit ends the process
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    std::vector<JSAMPLE> row(std::size_t(cinfo.output_width) * std::size_t(cinfo.output_components));
    JSAMPROW rows[] = {row.data()};
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return 0;
}
