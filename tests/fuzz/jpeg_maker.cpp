/*
 * Encodes a synthetic picture in memory with libjpeg and returns the file's bytes. The recipe's
 * settings go in between the library's defaults and the start of compression; comments and then
 * rows follow.
 */
#include "tests/fuzz/jpeg_maker.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace tavrel::fuzz {

std::string MakeJpeg(const JpegRecipe& recipe) {
  jpeg_compress_struct object{};
  jpeg_error_mgr errors{};
  object.err = jpeg_std_error(&errors);  // a recipe libjpeg refuses is a fault of the caller
  jpeg_create_compress(&object);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates and grows the memory itself; it is released with free
  // once the bytes are copied.
  jpeg_mem_dest(&object, &buffer, &size);
  object.image_width = static_cast<JDIMENSION>(recipe.Width);
  object.image_height = static_cast<JDIMENSION>(recipe.Height);
  object.input_components = recipe.Components;
  object.in_color_space = recipe.Components == 1 ? JCS_GRAYSCALE
                          : recipe.Components == 4 ? JCS_CMYK
                                                   : JCS_RGB;
  // The defaults depend on the input colour space set above and overwrite quality, sampling and
  // density, so the recipe's own values must come after this call.
  jpeg_set_defaults(&object);
  jpeg_set_quality(&object, recipe.Quality, TRUE);
  if (recipe.Components == 3) {
    object.comp_info[0].h_samp_factor = recipe.LumaH;
    object.comp_info[0].v_samp_factor = recipe.LumaV;
  }
  if (recipe.Progressive) jpeg_simple_progression(&object);
  object.arith_code = recipe.Arithmetic ? TRUE : FALSE;
  object.restart_interval = static_cast<unsigned>(recipe.RestartInterval);
  object.density_unit = static_cast<UINT8>(recipe.DensityUnit);
  object.X_density = static_cast<UINT16>(recipe.XDensity);
  object.Y_density = static_cast<UINT16>(recipe.YDensity);
  jpeg_start_compress(&object, TRUE);
  // Markers are accepted only after the start of compression and before the first row.
  for (const std::string& comment : recipe.Comments)
    jpeg_write_marker(&object, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                      static_cast<unsigned>(comment.size()));
  // One row is refilled for each line. With Seed 1, pixel (1, 0) has component 1 at 1 * 48 + 0 *
  // 30 + 80 = 128; larger sums wrap at 256.
  std::vector<JSAMPLE> row(static_cast<std::size_t>(recipe.Width * recipe.Components));
  for (int y = 0; y < recipe.Height; ++y) {
    for (int x = 0; x < recipe.Width; ++x)
      for (int c = 0; c < recipe.Components; ++c)
        row[static_cast<std::size_t>(x * recipe.Components + c)] =
            static_cast<JSAMPLE>((x * (37 + c * 11) + y * (23 + recipe.Seed * 7) + c * 80) & 0xff);
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&object, &pointer, 1);
  }
  // Finishing flushes the last bytes and sets buffer and size to their final values, so the copy
  // below must wait for it.
  jpeg_finish_compress(&object);
  jpeg_destroy_compress(&object);
  std::string jpeg(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return jpeg;
}

}  // namespace tavrel::fuzz
