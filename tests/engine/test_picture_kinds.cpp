// Pictures of every kind that "All Picture Types" adds, made by ImageMagick (not by the Qt readers
// that decode them): each becomes the working bitmap as a JPEG does, transparent pixels on the
// desktop's colour; damaged and hostile ones fail the preview and change nothing.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/image.h"
#include "picture/picture_file.h"
#include "picture/bmp_file.h"
#include "tests/engine/preview_fixture.h"

extern char** environ;

namespace tavrel {
namespace {

const QColor Teal(0x00, 0x80, 0x80);

// Runs a program of the test's own with fixed arguments; true when it exits 0.
bool RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Four quadrants, red, lime, blue and (where the kind has transparency) transparent, 40 x 30.
bool MakeQuadrants(const std::string& path, bool transparent) {
  return RunProgram({"convert", "-size", "20x15", "xc:red", "xc:lime", "+append", "(", "-size", "20x15",
              "xc:blue", "xc:" + std::string(transparent ? "none" : "white"), "+append", ")",
              "-append", path});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(WriteFileAtomic(path, bytes)) << path;
}
std::string ReadBytes(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
  return bytes;
}

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}
std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string Le16(unsigned v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

// A PNG whose header (with a right checksum) claims width x height, followed by a little data.
std::string PngClaiming(std::uint32_t width, std::uint32_t height) {
  const std::string ihdr = "IHDR" + Be32(width) + Be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  const std::string idat = "IDAT" + std::string("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + ihdr + Be32(Crc32(ihdr)) + Be32(10) +
         idat + Be32(Crc32(idat));
}

// A GIF whose screen and image claim 65535 x 65535 pixels, with a few bytes of image data.
std::string GifClaiming() {
  return std::string("GIF89a") + Le16(65535) + Le16(65535) + std::string("\x80\x00\x00", 3) +
         std::string("\x00\x00\x00\xff\xff\xff", 6) + "," + Le16(0) + Le16(0) + Le16(65535) +
         Le16(65535) + std::string("\x00\x02\x02\x44\x01\x00;", 7);
}

class PictureKindsTest : public EngineTest {
 protected:
  // Previews with "All Picture Types" as given; true when the picture became the preview.
  bool Preview(const std::string& path, bool allTypes) {
    page_.AllTypes = allTypes;
    TPaper paper;
    PreviewFile(page_, path, paper);
    return State.PreviewPaper.Paper == path;
  }
};

TEST(PictureKinds, NamesTakenByExtensionInAnyCase) {
  struct Case {
    const char* name;
    PictureKind off, on;
  };
  const Case cases[] = {
      {"a.bmp", PictureKind::Bitmap, PictureKind::Bitmap},
      {"a.JPG", PictureKind::Jpeg, PictureKind::Jpeg},
      {"a.Jpeg", PictureKind::None, PictureKind::Jpeg},
      {"a.jpe", PictureKind::None, PictureKind::Jpeg},
      {"a.JFIF", PictureKind::None, PictureKind::Jpeg},
      {"a.png", PictureKind::None, PictureKind::Raster},
      {"a.WebP", PictureKind::None, PictureKind::Raster},
      {"a.gif", PictureKind::None, PictureKind::Raster},
      {"a.TIF", PictureKind::None, PictureKind::Raster},
      {"a.tiff", PictureKind::None, PictureKind::Raster},
      {"a.Svg", PictureKind::None, PictureKind::Vector},
      {"a.svgz", PictureKind::None, PictureKind::None},
      {"a.png.txt", PictureKind::None, PictureKind::None},
      {"dir.png/sun", PictureKind::None, PictureKind::None},
      {"png", PictureKind::None, PictureKind::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindOfPicture(c.name, false), c.off) << c.name;
    EXPECT_EQ(KindOfPicture(c.name, true), c.on) << c.name;
  }
}

// Every raster kind and every JPEG name: off, the preview fails as for any other file; on, the
// working bitmap holds the picture, a 24-bit Windows bitmap with the transparent quadrant on
// #008080, and the in-memory pixels are what that file holds.
TEST_F(PictureKindsTest, EveryKindBecomesTheWorkingBitmap) {
  struct Kind {
    const char* name;
    bool transparent;
  };
  const Kind kinds[] = {{"q.png", true},    {"q.webp", true},  {"q.gif", true},  {"q.tif", true},
                        {"q.TIFF", true},   {"q.jpeg", false}, {"q.jpe", false}, {"q.jfif", false}};
  for (const Kind& kind : kinds) {
    const std::string path = pics_ + "/" + kind.name;
    // ImageMagick writes a ".webp" lossless only when told, and a ".jpe"/".jfif" only as JPG:.
    std::string target = path;
    const std::string ext = FileNamePart(path).substr(2);
    if (ext == "jpe" || ext == "jfif") target = "JPG:" + path;
    ASSERT_TRUE(ext == "webp" ? RunProgram({"convert", "-size", "20x15", "xc:red", "xc:lime", "+append",
                                     "(", "-size", "20x15", "xc:blue", "xc:none", "+append", ")",
                                     "-append", "-define", "webp:lossless=true", path})
                              : MakeQuadrants(target, kind.transparent))
        << kind.name;
    State.PreviewPaper = TPaper{};
    page_.AsPaper = false;  // the picture fitted into the thumbnail, which it fills
    EXPECT_FALSE(Preview(path, false)) << kind.name << ": shown without All Picture Types";
    ASSERT_TRUE(Preview(path, true)) << kind.name;
    EXPECT_EQ(State.PreviewPaper.BMP, State.PreviewBmpPath) << kind.name;
    EXPECT_EQ(page_.DimensionsLabel, "40 x 30") << kind.name;
    const std::string bytes = ReadBytes(State.PreviewBmpPath);
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM") << kind.name;
    EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 24) << kind.name << ": bits per pixel";
    const QImage bmp = LoadBitmap(State.PreviewBmpPath);
    const int tolerance = ext[0] == 'j' ? 12 : 0;
    EXPECT_TRUE(Near(bmp.pixelColor(5, 5), Qt::red, tolerance)) << kind.name;
    EXPECT_TRUE(Near(bmp.pixelColor(35, 5), QColor(0, 255, 0), tolerance)) << kind.name;
    EXPECT_TRUE(Near(bmp.pixelColor(5, 25), Qt::blue, tolerance)) << kind.name;
    EXPECT_TRUE(Near(bmp.pixelColor(35, 25), kind.transparent ? Teal : QColor(Qt::white), tolerance))
        << kind.name << ": " << qPrintable(bmp.pixelColor(35, 25).name());
    // The thumbnail shows the picture the right way up.
    EXPECT_TRUE(Near(page_.Canvas.pixelColor(20, 20), Qt::red, tolerance)) << kind.name;
    EXPECT_TRUE(Near(page_.Canvas.pixelColor(20, 100), Qt::blue, tolerance)) << kind.name;
    EXPECT_TRUE(Near(page_.Canvas.pixelColor(130, 100), kind.transparent ? Teal : QColor(Qt::white),
                     tolerance)) << kind.name;
  }
}

// A GIF's first frame is the picture, not a later one.
TEST_F(PictureKindsTest, AGifShowsItsFirstFrame) {
  const std::string path = pics_ + "/anim.gif";
  ASSERT_TRUE(RunProgram({"convert", "-delay", "10", "-size", "30x20", "xc:blue", "xc:red", "xc:lime",
                   "-loop", "0", path}));
  ASSERT_TRUE(Preview(path, true));
  EXPECT_EQ(LoadBitmap(State.PreviewBmpPath).pixelColor(10, 10), QColor(Qt::blue));
}

// An SVG is drawn as large as the screen (1024 x 768) allows with its shape kept: a 2:1 picture
// becomes 1024 x 512, a 1:3 one 256 x 768, its transparent part on #008080.
TEST_F(PictureKindsTest, AnSvgFitsTheScreenWithItsShapeKept) {
  struct Case {
    const char* svg;
    const char* size;
    QPoint red, uncovered;
  };
  const Case cases[] = {
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">)"
       R"(<rect width="100" height="100" fill="red"/></svg>)",
       "1024 x 512", {100, 256}, {900, 256}},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 30">)"
       R"(<rect y="15" width="10" height="15" fill="#ff0000"/></svg>)",
       "256 x 768", {128, 700}, {128, 100}},
  };
  for (const Case& c : cases) {
    const std::string path = pics_ + "/drawing.svg";
    WriteBytes(path, c.svg);
    ASSERT_TRUE(Preview(path, true)) << c.svg;
    EXPECT_EQ(page_.DimensionsLabel, c.size) << c.svg;
    const QImage bmp = LoadBitmap(State.PreviewBmpPath);
    EXPECT_EQ(bmp.pixelColor(c.red), QColor(Qt::red)) << c.svg;
    EXPECT_EQ(bmp.pixelColor(c.uncovered), Teal) << c.svg;
    State.PreviewPaper = TPaper{};
  }
}

// An SVG whose drawing takes long (three thousand circles of fine dashes, over ten seconds in
// all) is cut off after two seconds: what was drawn by then shows, and the preview does not hang.
// The circles stay in one corner, so the lime background shows however many were drawn.
TEST_F(PictureKindsTest, AnSvgThatDrawsForeverIsCutOff) {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300">)"
                    R"(<rect width="400" height="300" fill="lime"/>)";
  for (int i = 0; i < 3000; ++i)
    svg += "<circle cx=\"" + std::to_string(50 + i % 20) + "\" cy=\"" + std::to_string(50 + i % 20) +
           "\" r=\"40\" fill=\"none\" stroke=\"blue\" stroke-width=\"3\" stroke-dasharray=\"0.1\"/>";
  svg += "</svg>";
  const std::string path = pics_ + "/forever.svg";
  WriteBytes(path, svg);
  const auto start = std::chrono::steady_clock::now();
  const bool shown = Preview(path, true);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, VectorDrawMs / 1000.0 - 0.1) << "the drawing ended by itself";
  EXPECT_LT(seconds, VectorDrawMs / 1000.0 + 2);
  ASSERT_TRUE(shown);
  EXPECT_EQ(page_.DimensionsLabel, "1024 x 768");
  // What was drawn by then shows: the lime background, drawn before the circles began.
  const QImage drawn = LoadBitmap(State.PreviewBmpPath);
  int lime = 0;
  for (int y = 0; y < drawn.height(); y += 4)
    for (int x = 0; x < drawn.width(); x += 4) lime += drawn.pixelColor(x, y) == QColor(0, 255, 0);
  EXPECT_GT(lime, drawn.width() * drawn.height() / 16 / 2);
}

// Damaged and hostile files of each kind: cut short, of another kind than their name, no
// picture at all, or a header claiming more than 1 GiB of bitmap. Each fails the preview: the
// picture on show and its working bitmap stay as they were.
TEST_F(PictureKindsTest, DamagedAndHostileFilesFailThePreview) {
  for (const char* name : {"whole.png", "whole.webp", "whole.gif", "whole.tif"})
    ASSERT_TRUE(MakeQuadrants(pics_ + "/" + name, true)) << name;
  ASSERT_TRUE(MakeQuadrants("JPG:" + pics_ + "/whole.jpeg", false));
  const std::string shownPicture = Picture("shown.jpg", 16, 16, {Qt::yellow}, "JPG");
  ASSERT_TRUE(Preview(shownPicture, true));
  const std::string shownBitmap = ReadBytes(State.PreviewBmpPath);

  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  for (const char* whole : {"whole.png", "whole.webp", "whole.gif", "whole.tif", "whole.jpeg"}) {
    const std::string bytes = ReadBytes(pics_ + "/" + whole);
    const std::string ext = std::string(whole).substr(5);
    files.push_back({"cut" + ext, bytes.substr(0, bytes.size() / 2)});
    files.push_back({"header only" + ext, bytes.substr(0, 40)});
    files.push_back({"empty" + ext, ""});
    files.push_back({"text" + ext, "<html>not a picture</html>\n"});
  }
  files.push_back({"bmp named.png", ReadBytes(Picture("real.bmp", 8, 8, {Qt::red}))});
  files.push_back({"jpeg named.webp", ReadBytes(pics_ + "/whole.jpeg")});
  files.push_back({"svg named.gif", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>"});
  files.push_back({"png named.svg", ReadBytes(pics_ + "/whole.png")});
  files.push_back({"bomb.png", PngClaiming(100000, 100000)});
  files.push_back({"bomb just over.png", PngClaiming(16385, 16384)});  // 1 GiB + 64 KiB at 4 bytes
  files.push_back({"bomb.gif", GifClaiming()});
  files.push_back({"no size.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"});
  files.push_back({"cut.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"><rect wid"});
  files.push_back({"empty.svg", ""});
  // A 100000 x 100000 TIFF: the header of ImageMagick's little one with its sizes changed.
  {
    std::string tiff = ReadBytes(pics_ + "/whole.tif");
    ASSERT_EQ(tiff.substr(0, 4), std::string("II*\0", 4));
    std::uint32_t ifd;
    std::memcpy(&ifd, tiff.data() + 4, 4);
    const unsigned count = static_cast<unsigned char>(tiff[ifd]) | static_cast<unsigned char>(tiff[ifd + 1]) << 8;
    for (unsigned i = 0; i < count; ++i) {
      char* entry = tiff.data() + ifd + 2 + 12 * i;
      const unsigned tag = static_cast<unsigned char>(entry[0]) | static_cast<unsigned char>(entry[1]) << 8;
      if (tag == 256 || tag == 257) {  // ImageWidth, ImageLength, as LONG values
        entry[2] = 4;
        entry[3] = 0;
        const std::uint32_t big = 100000;
        std::memcpy(entry + 8, &big, 4);
      }
    }
    files.push_back({"bomb.tif", tiff});
  }
  for (const auto& [name, bytes] : files) {
    const std::string path = pics_ + "/" + name;
    WriteBytes(path, bytes);
    if (State.PreviewPaper.Paper != shownPicture) {
      ASSERT_TRUE(Preview(shownPicture, true));
    }
    EXPECT_FALSE(Preview(path, true)) << name;
    EXPECT_EQ(State.PreviewPaper.Paper, shownPicture) << name;
    EXPECT_TRUE(ReadBytes(State.PreviewBmpPath) == shownBitmap) << name << ": the working bitmap changed";
  }
  QImage none;
  EXPECT_FALSE(DecodeRasterPicture(pics_ + "/bomb.png", none));
}

}  // namespace
}  // namespace tavrel
