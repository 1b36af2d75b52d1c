// The bare decode that a Next is measured against, as a whole process: one JPEG file decoded by
// libjpeg with its default parameters into one reused row, the rows thrown away.
#include <cstdio>
#include <vector>

#include <jpeglib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_decode file.jpg\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (!file) return 1;
  jpeg_decompress_struct object;
  jpeg_error_mgr errors;
  object.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&object);
  jpeg_stdio_src(&object, file);
  jpeg_read_header(&object, TRUE);
  jpeg_start_decompress(&object);
  std::vector<JSAMPLE> row(static_cast<size_t>(object.output_width) * object.output_components);
  JSAMPROW rows[1] = {row.data()};
  unsigned sum = 0;
  while (object.output_scanline < object.output_height) {
    jpeg_read_scanlines(&object, rows, 1);
    sum += row[0];
  }
  jpeg_finish_decompress(&object);
  jpeg_destroy_decompress(&object);
  std::fclose(file);
  return sum == 0xFFFFFFFFu ? 3 : 0;  // keeps the rows from being optimised away
}
