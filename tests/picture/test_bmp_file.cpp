// Reading bitmap files: the direct reader of plain files agrees with Qt's reader pixel for
// pixel, and everything else still reads or fails cleanly.
#include "picture/bmp_file.h"

#include <QBuffer>
#include <QGuiApplication>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/fifo_rescue.h"

namespace tavrel {
namespace {

using Bytes = std::string;

void Le16(Bytes& out, unsigned v) { out += char(v & 0xff), out += char(v >> 8 & 0xff); }
void Le32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char(v >> (8 * i) & 0xff);
}

// A BMP file with a 40-byte header; rows given top row first, each already padded.
Bytes Bmp(int width, int height, int bits, const std::vector<Bytes>& rows,
          const std::vector<uint32_t>& palette = {}, uint32_t compression = 0) {
  Bytes info;
  Le32(info, 40), Le32(info, uint32_t(width)), Le32(info, uint32_t(height)), Le16(info, 1);
  Le16(info, unsigned(bits)), Le32(info, compression), Le32(info, 0), Le32(info, 0), Le32(info, 0);
  Le32(info, uint32_t(palette.size())), Le32(info, 0);
  Bytes table;
  for (uint32_t c : palette) Le32(table, c);
  Bytes pixels;
  if (height > 0) {
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) pixels += *row;
  } else {
    for (const Bytes& row : rows) pixels += row;
  }
  Bytes file = "BM";
  Le32(file, uint32_t(14 + info.size() + table.size() + pixels.size()));
  Le32(file, 0);
  Le32(file, uint32_t(14 + info.size() + table.size()));
  return file + info + table + pixels;
}

QImage ReadWithQt(const Bytes& bytes) {
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "BMP");
}

class BmpFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(argc, argv);
  }
  void SetUp() override {
    char pattern[] = "/tmp/tavrel-bmp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Put(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(WriteFileAtomic(path, bytes));
    return path;
  }
  std::string dir_;
};

TEST_F(BmpFileTest, PlainFilesReadAsQtReadsThem) {
  // 3 x 2 at 24 bits: 9 bytes of pixels and 3 fill bytes per row.
  const Bytes rgb24top = std::string("\x00\x00\xff\x00\xff\x00\xff\x00\x00", 9) + Bytes(3, '\0');
  const Bytes rgb24low = std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90", 9) + Bytes(3, '\0');
  const Bytes rgb32 = std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8);
  const std::vector<uint32_t> palette = {0x000000ff, 0x0000ff00, 0x00ff0000};
  const Bytes idx = std::string("\x00\x01\x02\x02\x01", 5) + Bytes(3, '\0');
  struct Case {
    const char* what;
    Bytes file;
    QImage::Format format;
  };
  const std::vector<Case> cases = {
      {"24 bits, bottom row first", Bmp(3, 2, 24, {rgb24top, rgb24low}), QImage::Format_BGR888},
      {"24 bits, top row first", Bmp(3, -2, 24, {rgb24top, rgb24low}), QImage::Format_BGR888},
      {"32 bits", Bmp(2, 1, 32, {rgb32}), QImage::Format_RGB32},
      {"8 bits, three colours", Bmp(5, 1, 8, {idx}, palette), QImage::Format_Indexed8},
  };
  for (const Case& c : cases) {
    QImage image;
    ASSERT_EQ(ReadBmpFile(Put("plain.bmp", c.file), image), BmpReadResult::Ok) << c.what;
    EXPECT_EQ(image.format(), c.format) << c.what;
    const QImage expected = ReadWithQt(c.file);
    ASSERT_FALSE(expected.isNull()) << c.what;
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32))
        << c.what;
  }
}

// Asked for a part only, the reader gives that part of the picture and where it lies, whole rows
// or narrower, bottom row first or top row first, 8, 24 and 32 bits.
TEST_F(BmpFileTest, APartIsReadAsTheWholeFileHasIt) {
  auto rows = [](int bytesPerPixel, int stride) {
    std::vector<Bytes> out;
    for (int y = 0; y < 9; ++y) {
      Bytes row;
      for (int x = 0; x < 5 * bytesPerPixel; ++x) row += char(bytesPerPixel == 1 ? (x + y) % 3 : 16 * y + x);
      out.push_back(row + Bytes(size_t(stride - 5 * bytesPerPixel), '\0'));
    }
    return out;
  };
  const std::vector<uint32_t> palette = {0x000000ff, 0x0000ff00, 0x00ff0000};
  const std::vector<Bytes> files = {Bmp(5, 9, 24, rows(3, 16)), Bmp(5, -9, 24, rows(3, 16)),
                                    Bmp(5, 9, 8, rows(1, 8), palette), Bmp(5, 9, 32, rows(4, 20))};
  for (const Bytes& file : files) {
    const std::string path = Put("part.bmp", file);
    QImage whole;
    ASSERT_EQ(ReadBmpFile(path, whole), BmpReadResult::Ok);
    for (QRect wanted : {QRect(1, 3, 3, 4), QRect(0, 2, 5, 3), QRect(4, 8, 1, 1)}) {
      PicturePart part;
      QSize asked;
      ASSERT_EQ(ReadBmpPart(path, part, [&](QSize size) {
                  asked = size;
                  return wanted;
                }),
                BmpReadResult::Ok);
      EXPECT_EQ(asked, QSize(5, 9));
      EXPECT_EQ(part.Size, QSize(5, 9));
      EXPECT_EQ(part.At, wanted.topLeft());
      EXPECT_EQ(part.Pixels, whole.copy(wanted)) << wanted.x() << "," << wanted.y();
    }
    // A part reaching out of the picture is cut to it.
    PicturePart part;
    ASSERT_EQ(ReadBmpPart(path, part, [](QSize) { return QRect(-4, -4, 100, 100); }), BmpReadResult::Ok);
    EXPECT_EQ(part.At, QPoint(0, 0));
    EXPECT_EQ(part.Pixels, whole);
  }
}

// Asked for some rows only (as a stretch keeps them), the reader gives those rows whole, in the
// order asked, repeated where asked twice, of plain files read straight and of others alike.
TEST_F(BmpFileTest, PickedRowsAreReadAsTheWholeFileHasThem) {
  std::vector<Bytes> rows24;
  for (int y = 0; y < 9; ++y) {
    Bytes row;
    for (int x = 0; x < 15; ++x) row += char(16 * y + x);
    rows24.push_back(row + Bytes(1, '\0'));
  }
  // RLE8, 2 x 2: a black bottom row, then a top row of colour 1 and the end of the picture.
  const Bytes rle = Bmp(2, 2, 8, {std::string("\x02\x01\x00\x01", 4), std::string("\x02\x00\x00\x00", 4)},
                        {0x00000000, 0x00ff0000}, 1);
  struct Case {
    const char* what;
    Bytes file;
    std::vector<int> rows;
  };
  const std::vector<Case> cases = {
      {"bottom row first", Bmp(5, 9, 24, rows24), {8, 5, 5, 0}},
      {"top row first", Bmp(5, -9, 24, rows24), {8, 5, 5, 0}},
      {"every row", Bmp(5, 9, 24, rows24), {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"compressed", rle, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::string path = Put("rows.bmp", c.file);
    QImage whole;
    ASSERT_EQ(ReadBmpFile(path, whole), BmpReadResult::Ok) << c.what;
    QImage picked;
    QSize asked;
    ASSERT_EQ(ReadBmpRows(path, picked, [&](QSize size) {
                asked = size;
                return c.rows;
              }),
              BmpReadResult::Ok)
        << c.what;
    EXPECT_EQ(asked, whole.size()) << c.what;
    ASSERT_EQ(picked.size(), QSize(whole.width(), int(c.rows.size()))) << c.what;
    EXPECT_EQ(picked.format(), whole.format()) << c.what;
    for (size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(picked.copy(0, int(i), whole.width(), 1), whole.copy(0, c.rows[i], whole.width(), 1))
          << c.what << ": row " << i;
  }
  QImage picked;
  for (const std::vector<int>& wrong : {std::vector<int>{9}, std::vector<int>{-1}, std::vector<int>{}}) {
    EXPECT_EQ(ReadBmpRows(Put("rows.bmp", Bmp(5, 9, 24, rows24)), picked, [&](QSize) { return wrong; }),
              BmpReadResult::NotValid);
    EXPECT_EQ(ReadBmpRows(Put("rows.bmp", rle), picked, [&](QSize) { return wrong; }),
              BmpReadResult::NotValid);
  }
}

TEST_F(BmpFileTest, AGeneratedPictureRoundTripsThroughQtsWriter) {
  // The last one is large enough to be read into memory taken the way large pictures take it.
  for (QSize size : {QSize(1, 7), QSize(2, 7), QSize(3, 7), QSize(5, 7), QSize(640, 7), QSize(1999, 1001)}) {
    const int width = size.width();
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < width; ++x) picture.setPixel(x, y, qRgb(x * 37 % 256, y * 31 % 256, (x ^ y) & 255));
    }
    const std::string path = dir_ + "/gen.bmp";
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
    QImage image;
    ASSERT_EQ(ReadBmpFile(path, image), BmpReadResult::Ok);
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), picture) << width;
  }
}

TEST_F(BmpFileTest, OtherFilesFallBackOrFailCleanly) {
  const Bytes row = std::string("\x00\x00\xff", 3) + Bytes(1, '\0');
  const Bytes whole = Bmp(1, 1, 24, {row});
  // RLE8: one run of two pixels of colour 1, end of line, end of picture.
  const Bytes rle = Bmp(2, 1, 8, {std::string("\x02\x01\x00\x00\x00\x01", 6)},
                        {0x00000000, 0x00ff0000}, 1);
  struct Case {
    const char* what;
    Bytes file;
    BmpReadResult result;
  };
  const std::vector<Case> cases = {
      {"compressed", rle, BmpReadResult::Ok},
      {"header cut off", whole.substr(0, 30), BmpReadResult::NotValid},
      {"garbage", "BM garbage", BmpReadResult::NotValid},
      {"empty", "", BmpReadResult::NotValid},
      {"a PNG", "\x89PNG\r\n\x1a\n", BmpReadResult::NotValid},
      {"a huge size claimed", Bmp(1 << 24, 1 << 24, 24, {}), BmpReadResult::NotValid},
  };
  for (const Case& c : cases) {
    QImage image;
    EXPECT_EQ(ReadBmpFile(Put("other.bmp", c.file), image), c.result) << c.what;
  }
  QImage compressed;
  ASSERT_EQ(ReadBmpFile(Put("rle.bmp", rle), compressed), BmpReadResult::Ok);
  EXPECT_EQ(compressed.pixelColor(1, 0), QColor(0xff, 0, 0));

  QImage image;
  EXPECT_EQ(ReadBmpFile(dir_ + "/none.bmp", image), BmpReadResult::CannotOpen);
  EXPECT_EQ(ReadBmpFile(dir_, image), BmpReadResult::CannotOpen);
}

TEST_F(BmpFileTest, OnlyRegularFilesAreOpenedAndNeverWaitedFor) {
  QImage image;
  FifoRescue pipe(dir_ + "/pipe.bmp");
  ASSERT_TRUE(pipe.Made());
  EXPECT_EQ(ReadBmpFile(dir_ + "/pipe.bmp", image), BmpReadResult::CannotOpen);
  EXPECT_FALSE(pipe.Rescued()) << "opening the pipe blocked";
  ASSERT_EQ(symlink("/dev/zero", (dir_ + "/zero.bmp").c_str()), 0);
  EXPECT_EQ(ReadBmpFile(dir_ + "/zero.bmp", image), BmpReadResult::CannotOpen);
  EXPECT_TRUE(image.isNull());
}

// A BMP file with a 40-byte header and the pixel bytes as given (no row order applied).
Bytes BmpWithData(int width, int height, int bits, uint32_t compression, const Bytes& data,
                  const std::vector<uint32_t>& table = {}, uint32_t sizeImage = 0) {
  Bytes file = Bmp(width, height, bits, {data}, table, compression);
  if (sizeImage) {
    Bytes size;
    Le32(size, sizeImage);
    file.replace(34, 4, size);
  }
  return file;
}

TEST_F(BmpFileTest, OnlyWholeBitmapsAreAccepted) {
  // 64 x 64 pictures: 24 bits (read directly), 16 bits and 32 bits with masks (read by Qt).
  const Bytes rgb24 = BmpWithData(64, 64, 24, 0, Bytes(64 * 3 * 64, '\x40'));
  const Bytes rgb16 = BmpWithData(64, 64, 16, 0, Bytes(64 * 2 * 64, '\x11'));
  const Bytes masks32 = BmpWithData(64, 64, 32, 3, Bytes(64 * 4 * 64, '\x22'),
                                    {0x00ff0000, 0x0000ff00, 0x000000ff});
  // RLE8: 64 lines of one run of 64 pixels and an end of line, then the end of the picture.
  Bytes runs;
  for (int y = 0; y < 64; ++y) runs += std::string("\x40\x01\x00\x00", 4);
  runs += std::string("\x00\x01", 2);
  const Bytes rle = BmpWithData(64, 64, 8, 1, runs, {0, 0x00ff0000}, uint32_t(runs.size()));
  const char gifBytes[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                         ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
  const Bytes gif(gifBytes, sizeof gifBytes - 1);  // one red pixel
  ASSERT_FALSE(QImage::fromData(reinterpret_cast<const uchar*>(gif.data()), int(gif.size())).isNull())
      << "Qt reads the GIF as a GIF";
  struct Case {
    const char* what;
    Bytes file;
    BmpReadResult result;
  };
  const std::vector<Case> cases = {
      {"24 bits whole", rgb24, BmpReadResult::Ok},
      {"24 bits with bytes to spare", rgb24 + "spare", BmpReadResult::Ok},
      {"24 bits cut to half", rgb24.substr(0, rgb24.size() / 2), BmpReadResult::NotValid},
      {"24 bits one byte short", rgb24.substr(0, rgb24.size() - 1), BmpReadResult::NotValid},
      {"16 bits whole", rgb16, BmpReadResult::Ok},
      {"16 bits cut to half", rgb16.substr(0, rgb16.size() / 2), BmpReadResult::NotValid},
      {"32 bits with masks whole", masks32, BmpReadResult::Ok},
      {"32 bits with masks cut short", masks32.substr(0, masks32.size() - 64), BmpReadResult::NotValid},
      {"RLE whole", rle, BmpReadResult::Ok},
      {"RLE cut short", rle.substr(0, rle.size() - 100), BmpReadResult::NotValid},
      {"a GIF named .bmp", gif, BmpReadResult::NotValid},
  };
  for (const Case& c : cases) {
    QImage image;
    EXPECT_EQ(ReadBmpFile(Put("cut.bmp", c.file), image), c.result) << c.what;
    if (c.result == BmpReadResult::Ok) {
      EXPECT_EQ(image.size(), QSize(64, 64)) << c.what;
    }
  }
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// Found by fuzzing the reading and stretching path: each of these showed pixels of whatever the
// heap held (different from one read to the next), or let a stretched copy show other colours.
TEST_F(BmpFileTest, PixelsTheFileDoesNotGiveAreTheSameOnEveryRead) {
  // RLE8 4 x 3: row 0 two pixels of index 1 and an end of line, then a delta that skips row 1 and
  // two columns of row 2, one pixel of index 200 (past the two-colour palette), end of picture.
  const Bytes runs = std::string("\x02\x01\x00\x00\x00\x02\x02\x01\x01\xc8\x00\x01", 12);
  const Bytes rle = BmpWithData(4, 3, 8, 1, runs, {0x00112233, 0x00ff0000}, uint32_t(runs.size()));
  QImage image;
  ASSERT_EQ(ReadBmpFile(Put("delta.bmp", rle), image), BmpReadResult::Ok);
  ASSERT_EQ(image.format(), QImage::Format_Indexed8);
  EXPECT_EQ(image.colorCount(), 256);
  const int bottom = 2, middle = 1, top = 0;  // the file's first row is the picture's last
  EXPECT_EQ(image.pixelIndex(0, bottom), 1);
  EXPECT_EQ(image.pixelIndex(3, bottom), 0) << "the rest of a row ended early";
  for (int x = 0; x < 4; ++x) EXPECT_EQ(image.pixelIndex(x, middle), 0) << "a row the delta skips";
  EXPECT_EQ(image.pixelIndex(0, top), 0) << "columns the delta skips";
  EXPECT_EQ(image.pixelIndex(2, top), 200);
  EXPECT_EQ(image.pixel(2, top), qRgb(0, 0, 0)) << "an index past the palette shows black";
  EXPECT_EQ(image.pixel(0, top), qRgb(0x11, 0x22, 0x33));

  // Headers that describe no picture: Qt's reader makes up a size and leaves the pixels unset.
  const Bytes whole = Bmp(2, 2, 24, {Bytes(8, '\x40'), Bytes(8, '\x40')});
  auto with = [&](std::size_t at, uint32_t value) {
    Bytes file = whole, field;
    Le32(field, value);
    return file.replace(at, 4, field);
  };
  auto with16 = [&](std::size_t at, unsigned value) {
    Bytes file = whole, field;
    Le16(field, value);
    return file.replace(at, 2, field);
  };
  struct Case {
    const char* what;
    Bytes file;
  };
  const std::vector<Case> cases = {
      {"an information header of 4 GB", with(14, 0xfb00002a)},
      {"a negative width", with(18, uint32_t(-2))},
      {"no rows", with(22, 0)},
      {"two planes", with16(26, 2)},
      {"7 bits a pixel", with16(28, 7)},
  };
  for (const Case& c : cases) {
    QImage bad;
    EXPECT_EQ(ReadBmpFile(Put("bad.bmp", c.file), bad), BmpReadResult::NotValid) << c.what;
  }
}

}  // namespace
}  // namespace tavrel
