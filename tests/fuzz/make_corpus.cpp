// Writes the seed corpus of every fuzz target: make_corpus <folder> creates <folder>/<target>/
// with small files of each kind the target reads.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/jpegconv/fixtures.h"

using JpegRecipe = tavrel::test::JpegFixture;

namespace {

// Hides the JpegFixture encoder behind a string result, the form that Put and the joined switch
// inputs use.
std::string MakeJpeg(const JpegRecipe& recipe) {
  const tavrel::test::Bytes jpeg = tavrel::test::EncodeJpeg(recipe);
  return std::string(jpeg.begin(), jpeg.end());
}

std::string root;

// Results of mkdir are ignored because the folders exist after the first file. A real failure
// shows up when the stream cannot be written, which ends the program with status 1. Only one level
// is made at a time, so the parent of root must exist.
void Put(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::string folder = root + "/" + target;
  mkdir(root.c_str(), 0755);
  mkdir(folder.c_str(), 0755);
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::perror(name.c_str());
    std::exit(1);
  }
}

// Low byte first, whatever the machine's own order: 0x1234 is appended as 34 12. Bits above the
// sixteenth are dropped.
void Le16(std::string& b, std::uint32_t v) {
  b += static_cast<char>(v & 0xff);
  b += static_cast<char>((v >> 8) & 0xff);
}
// The low half goes first, so the four bytes are in little-endian order. Negative values arrive
// already cast and keep their two's complement bits.
void Le32(std::string& b, std::uint32_t v) {
  Le16(b, v & 0xffff);
  Le16(b, v >> 16);
}

// A fixed pattern that differs by column, row and channel, so swapped axes or channels change the
// picture. It wraps at 256: (6, 2, 1) gives 174 + 94 + 90 = 358, stored as 102.
std::uint8_t Sample(int x, int y, int c) { return static_cast<std::uint8_t>(x * 29 + y * 47 + c * 90); }

// The defaults describe a bottom-up 24-bit picture, 7 pixels wide so that its rows need padding:
// 21 bytes become 24. Combinations are not checked, and InfoSize is ignored when Os2 is set.
struct Bmp {
  int Width = 7, Height = 5;
  int Bits = 24;
  bool TopDown = false;
  bool Os2 = false;          // the 12-byte core header with 3-byte palette entries
  int Compression = 0;       // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
  std::uint32_t InfoSize = 40;
};

// A palette picture's indices or a colour picture's samples, row by row, rows padded to 4 bytes,
// in the file's row order.
std::string Pixels(const Bmp& b) {
  std::string out;
  // Rounds the row's bits up to whole 32-bit units: 7 pixels of 24 bits are 168 bits, (168 + 31) /
  // 32 = 6 units, 24 bytes. At 1 bit a pixel the same width takes 4 bytes.
  const int stride = (b.Width * b.Bits + 31) / 32 * 4;
  for (int r = 0; r < b.Height; ++r) {
    // r counts rows as stored and y rows of the picture, so the same picture results from either
    // row order.
    const int y = b.TopDown ? r : b.Height - 1 - r;
    std::string row(static_cast<std::size_t>(stride), '\0');
    for (int x = 0; x < b.Width; ++x) {
      if (b.Bits >= 16) {
        for (int c = 0; c < b.Bits / 8; ++c) row[static_cast<std::size_t>(x * b.Bits / 8 + c)] = static_cast<char>(Sample(x, y, c));
      } else {
        const int index = (x + y) % (1 << b.Bits);
        const int bit = x * b.Bits;
        // The leftmost pixel takes the highest bits. At 4 bits, x = 0 is shifted by 4 into the
        // high half of byte 0 and x = 1 by 0 into the low half; OR keeps the neighbours already
        // packed there.
        row[static_cast<std::size_t>(bit / 8)] |= static_cast<char>(index << (8 - b.Bits - bit % 8));
      }
    }
    out += row;
  }
  return out;
}

// RLE8 or RLE4 data: each row as an encoded run, a literal run and a run again, then end of line;
// a delta once; end of bitmap.
std::string Rle(const Bmp& b) {
  std::string out;
  const bool four = b.Compression == 2;
  for (int r = 0; r < b.Height; ++r) {
    int x = 0;
    // A row of 11 pixels becomes a run of 3, a literal of 4 and a run of 4. At the default width
    // of 7 the literal would end the row and there would be no second run.
    const int run = std::min(3, b.Width);
    out += static_cast<char>(run);
    // In RLE4 the byte holds two indices used in turn, so 0x12 over three pixels gives 1, 2, 1. In
    // RLE8 it is a single index.
    out += static_cast<char>(four ? 0x12 : r % 4);
    x += run;
    const int literal = std::min(4, b.Width - x);
    // After a zero byte the counts 0, 1 and 2 mean end of line, end of bitmap and delta, so a
    // literal run needs at least three pixels.
    if (literal >= 3) {
      out += '\0';
      out += static_cast<char>(literal);
      std::string bytes;
      for (int i = 0; i < literal; ++i) {
        if (four) {
          if (i % 2 == 0) bytes += static_cast<char>(((i + r) % 16) << 4);
          else bytes.back() = static_cast<char>(bytes.back() | ((i + r) % 16));
        } else {
          bytes += static_cast<char>((i + r) % 16);
        }
      }
      if (bytes.size() % 2) bytes += '\0';  // literal runs end on a word boundary
      out += bytes;
      x += literal;
    }
    if (x < b.Width) {
      out += static_cast<char>(b.Width - x);
      out += static_cast<char>(four ? 0x34 : 2);
    }
    // The delta moves 0 right and 1 down, and the extra step of r leaves that row without data. At
    // height 6 the rows encoded are 0, 1, 3, 4 and 5. The explicit length of 4 is needed because
    // the text begins with a zero byte.
    if (r == 1 && b.Height > 3) {  // a delta: skip one row
      out += std::string("\0\x02\x00\x01", 4);
      ++r;
    }
    out += std::string("\0\0", 2);
  }
  out += std::string("\0\x01", 2);
  return out;
}

std::string MakeBmp(const Bmp& b) {
  const int entries = b.Bits <= 8 ? 1 << b.Bits : 0;
  const int entrySize = b.Os2 ? 3 : 4;
  const std::uint32_t infoSize = b.Os2 ? 12 : b.InfoSize;
  std::string masks;
  // Compression 3 means the channel masks are in the file: 5, 6 and 5 bits for 16-bit pixels, a
  // byte each for 32-bit ones, in the order red, green, blue.
  if (b.Compression == 3) {
    if (b.Bits == 16) { Le32(masks, 0xf800); Le32(masks, 0x07e0); Le32(masks, 0x001f); }
    else { Le32(masks, 0xff0000); Le32(masks, 0x00ff00); Le32(masks, 0x0000ff); }
  }
  const std::string pixels = b.Compression == 1 || b.Compression == 2 ? Rle(b) : Pixels(b);
  // Masks count on their own only behind a 40-byte header; a longer header has room for them
  // inside its size. The pixels of the 16-bit file thus start at 14 + 40 + 12 = 66, those of an
  // 8-bit OS/2 file at 14 + 12 + 256 * 3 = 794.
  const std::uint32_t extraMasks = infoSize == 40 ? static_cast<std::uint32_t>(masks.size()) : 0;
  const std::uint32_t offBits = 14 + infoSize + extraMasks + entries * entrySize;

  std::string f = "BM";
  Le32(f, offBits + static_cast<std::uint32_t>(pixels.size()));
  Le32(f, 0);
  Le32(f, offBits);
  Le32(f, infoSize);
  if (b.Os2) {
    Le16(f, b.Width);
    Le16(f, b.Height);
    Le16(f, 1);
    Le16(f, b.Bits);
  } else {
    Le32(f, static_cast<std::uint32_t>(b.Width));
    // A negative height is how the format marks rows stored top first.
    Le32(f, static_cast<std::uint32_t>(b.TopDown ? -b.Height : b.Height));
    Le16(f, 1);
    Le16(f, b.Bits);
    Le32(f, b.Compression);
    Le32(f, static_cast<std::uint32_t>(pixels.size()));
    Le32(f, 2835);
    Le32(f, 2835);
    Le32(f, 0);
    Le32(f, 0);
    if (infoSize > 40) {  // V4/V5: masks, colour space and the rest left zero
      std::string rest = masks.empty() ? std::string(12, '\0') : masks;
      Le32(rest, b.Bits == 32 ? 0xff000000u : 0);
      // Fills the header up to the size it claims, or the pixel offset would be wrong: for 124
      // bytes, 84 follow the first 40, of which masks and alpha take 16 and zeros 68.
      rest.resize(infoSize - 40, '\0');
      f += rest;
    } else {
      f += masks;
    }
  }
  // Entries are stored blue, green, red: blue rises from 0 to 255 while green falls, and red steps
  // by 40 and wraps. The fourth, unused byte exists only outside OS/2 files.
  for (int i = 0; i < entries; ++i) {
    f += static_cast<char>(i * 255 / std::max(1, entries - 1));
    f += static_cast<char>(255 - i * 255 / std::max(1, entries - 1));
    f += static_cast<char>(i * 40);
    if (!b.Os2) f += '\0';
  }
  return f + pixels;
}

// One file per pixel depth, then one per header or compression variant. b is reset before each
// variant, so no setting carries over from the one before.
void Bitmaps() {
  const std::string t = "fuzz_bitmap";
  for (int bits : {1, 4, 8, 24, 32}) {
    Bmp b;
    b.Bits = bits;
    Put(t, "bits" + std::to_string(bits) + ".bmp", MakeBmp(b));
  }
  Bmp b;
  b.Bits = 16, b.Compression = 3;
  Put(t, "bits16-565.bmp", MakeBmp(b));
  b = Bmp{};
  b.Bits = 32, b.Compression = 3;
  Put(t, "bits32-fields.bmp", MakeBmp(b));
  b = Bmp{};
  b.Bits = 32, b.InfoSize = 124, b.Compression = 3;
  Put(t, "v5-alpha.bmp", MakeBmp(b));
  b = Bmp{};
  // 11 by 6 is large enough for Rle to emit a second run in a row and, with more than 3 rows, the
  // delta.
  b.Bits = 8, b.Compression = 1, b.Width = 11, b.Height = 6;
  Put(t, "rle8.bmp", MakeBmp(b));
  b = Bmp{};
  b.Bits = 4, b.Compression = 2, b.Width = 11, b.Height = 6;
  Put(t, "rle4.bmp", MakeBmp(b));
  b = Bmp{};
  b.Bits = 8, b.Os2 = true;
  Put(t, "os2-8.bmp", MakeBmp(b));
  b = Bmp{};
  b.Bits = 24, b.Os2 = true;
  Put(t, "os2-24.bmp", MakeBmp(b));
  b = Bmp{};
  b.Bits = 24, b.TopDown = true;
  Put(t, "topdown-24.bmp", MakeBmp(b));
  b = Bmp{};
  b.Bits = 8, b.TopDown = true, b.Width = 9;
  Put(t, "topdown-8.bmp", MakeBmp(b));
  b = Bmp{};
  b.Width = 1, b.Height = 1;
  Put(t, "one-pixel.bmp", MakeBmp(b));
}

void Jpegs() {
  struct Named {
    const char* Name;
    JpegRecipe Recipe;
  };
  // The order counts: the switch lists below pick their pictures by position, 6 for the comments
  // and 2 for the grey one. New entries belong at the end.
  std::vector<Named> jpegs;
  jpegs.push_back({"baseline.jpg", JpegRecipe{}});
  JpegRecipe r;
  r.Progressive = true, r.Width = 21, r.Height = 14;
  jpegs.push_back({"progressive.jpg", r});
  r = JpegRecipe{};
  r.Components = 1, r.Width = 12, r.Height = 9;
  jpegs.push_back({"grey.jpg", r});
  r = JpegRecipe{};
  r.LumaH = 2, r.LumaV = 1, r.Width = 33, r.Height = 10;
  jpegs.push_back({"422.jpg", r});
  r = JpegRecipe{};
  r.LumaH = 1, r.LumaV = 1, r.Width = 9, r.Height = 9;
  jpegs.push_back({"444.jpg", r});
  r = JpegRecipe{};
  r.RestartInterval = 1, r.Width = 40, r.Height = 24;
  jpegs.push_back({"restart.jpg", r});
  r = JpegRecipe{};
  // The length is given because the bytes are binary; 6 characters and 4 escapes make 10.
  r.Comments = {"one line", "two\nlines\r\n", std::string("bytes \x01\x7f\xff\r", 10)};
  jpegs.push_back({"comments.jpg", r});
  r = JpegRecipe{};
  r.Arithmetic = true, r.Width = 17, r.Height = 11;
  jpegs.push_back({"arithmetic.jpg", r});
  r = JpegRecipe{};
  r.Components = 4, r.Width = 8, r.Height = 8;
  jpegs.push_back({"cmyk.jpg", r});
  r = JpegRecipe{};
  r.DensityUnit = 1, r.XDensity = 300, r.YDensity = 150, r.Progressive = true, r.Components = 1;
  jpegs.push_back({"grey-progressive-dpi.jpg", r});

  for (const Named& n : jpegs) {
    const std::string jpeg = MakeJpeg(n.Recipe);
    Put("fuzz_convert", n.Name, jpeg);
    Put("fuzz_convert_switches", n.Name, jpeg);
  }
  const std::string baseline = MakeJpeg(JpegRecipe{});
  // Half a file has a sound beginning but lacks the end of its picture data.
  Put("fuzz_convert", "truncated.jpg", baseline.substr(0, baseline.size() / 2));

  // Switch lists, alone for the parser and ahead of a picture for the conversion.
  const std::vector<std::pair<const char*, std::string>> lists = {
      {"grayscale", "-grayscale"},
      {"colors", "-colors\n16"},
      {"colors-onepass-none", "-quantize\n8\n-onepass\n-dither\nnone"},
      {"fast", "-fast"},
      {"scale", "-scale\n1/4"},
      {"scale-odd", "-scale\n3/8\n-nosmooth"},
      {"dct-float", "-dct\nfloat\n-dither\nordered\n-colours\n32"},
      {"map", "-map\nmap16.gif"},
      {"map256-os2", "-map\nmap256.gif\n-os2"},
      {"badmap", "-map\nbadmap.gif"},
      {"targa", "-targa"},
      {"targa-grey", "-targa\n-greyscale"},
      {"targa-colors", "-targa\n-colors\n200"},
      {"os2", "-os2"},
      {"debug", "-debug\n-verbose"},
      {"maxmemory", "-maxmemory\n512m\n-bmp"},
      {"outfile", "-outfile\nx.bmp\n-dct\nint"},
      {"gif", "-gif"},
      {"pnm", "-pnm"},
      {"rle", "-rle"},
      {"unknown", "-unknown"},
      {"missing-value", "-colors"},
      {"end-of-switches", "-grayscale\nname.jpg\n-colors\nx"},
  };
  const std::string comments = MakeJpeg(jpegs[6].Recipe);
  const std::string grey = MakeJpeg(jpegs[2].Recipe);
  int i = 0;
  // Each list is stored twice: alone, and followed by an empty line and a picture. The pictures
  // alternate, starting with the one that has comments, so neighbouring lists meet different
  // input.
  for (const auto& [name, list] : lists) {
    Put("fuzz_switches", name, list);
    Put("fuzz_convert_switches", std::string(name) + ".in", list + "\n\n" + (i++ % 2 ? grey : comments));
  }
}

// Each seed is section, key and value on three lines, then the profile file itself. In the
// empty-file seed nothing follows the third line end, so the key is written to a file of no bytes.
// The long value of 1100 characters passes the 1023 that a read returns.
void Profiles() {
  const std::string t = "fuzz_profile";
  Put(t, "new-key", "Prefs\nMargin\n50\n[Prefs]\nAutoStart=0\nRandomize=1\n");
  Put(t, "replace-in-place", "prefs\n  FOLDER \n/home/u/Pictures\n; settings\n[Prefs]\nFolder = /old\nFolder0=/old\n");
  Put(t, "new-section", "Desktop\nWallpaper\n/usr/share/a.bmp\n[Prefs]\nHours=0\r\nMinutes=10\r\n");
  Put(t, "quoted-value", "Prefs\nDefaultCaption\n  spaces  \n[Prefs]\nDefaultCaption=\"old\"\n");
  Put(t, "quotes-kept", "Prefs\nx\n'one'\n[Other]\nx=1\n[Prefs]\n");
  Put(t, "bom-crlf", "Prefs\nSeconds\n5\n\xEF\xBB\xBF[Prefs]\r\nSeconds=1\r\n[Next]\r\nSeconds=2\r\n");
  Put(t, "duplicates", "Prefs\nFolder1\nb\n[Prefs]\nFolder1=a\nfolder1=z\n[PREFS]\nFolder1=c\n");
  Put(t, "no-header", "Prefs\nKey\nvalue\nKey=before any header\nno equals sign\n[Prefs] trailing\n");
  Put(t, "empty-file", "Prefs\nAutoTimer\n1\n");
  Put(t, "refused", "Prefs\n;comment\nx\n[Prefs]\n");
  Put(t, "long-value", "Prefs\nFolder\n" + std::string(1100, 'v') + "\n[Prefs]\nFolder=short\n");
  Put(t, "brackets", "A]B\n[k\n=v\n[A]B]\n[k=1\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // Put builds its paths from root, so it must be set before the first seed is written.
  root = argv[1];
  Bitmaps();
  Jpegs();
  Profiles();
  return 0;
}
