#pragma once
// A Preview page without widgets, fresh program state on fake services, and small pictures.
#include <QGuiApplication>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/install.h"
#include "engine/preview.h"
#include "engine/state.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/services.h"
#include "tests/support/fake_services.h"

namespace tavrel {

// The Preview page without widgets: the settings a test sets for the engine, and the texts and
// thumbnail the engine's results show.
class FakePage {
 public:
  FakePage() : Canvas(152, 114, QImage::Format_ARGB32_Premultiplied) { Canvas.fill(Qt::transparent); }

  PreviewInput Input() const {
    PreviewInput input;
    input.Margin = Margin;
    input.StretchAllow = StretchAllow;
    input.SmartStretch = Smart;
    input.ViewAsPaper = AsPaper;
    input.AllPictureTypes = AllTypes;
    input.Screen = Os().PrimaryScreenSize();
    input.Canvas = Canvas;
    input.Brush = QColor(0x00, 0x80, 0x80);
    return input;
  }
  // The texts and the thumbnail, as far as the preview got.
  void Show(const PreviewResult& result) {
    if (result.Reached == PreviewResult::Step::None) return;
    PreviewLabel = result.PreviewLabel;
    DimensionsLabel = result.DimensionsLabel;
    Shown = result.Placement;
    if (result.Reached == PreviewResult::Step::Drawn) Canvas = result.Canvas;
  }
  // The texts as far as the install got; then its error.
  void Show(const InstallResult& result) {
    if (result.Labelled) {
      InstalledLabel = result.InstalledLabel;
      TrayTip = result.TrayTip;
    }
    result.RaiseError();
  }

  int Margin = 50;
  int StretchAllow = 10;
  CheckState Smart = CheckState::Checked;
  bool AsPaper = true;
  bool AllTypes = false;
  std::string PreviewLabel = "No Preview";
  std::string DimensionsLabel = "0x0";
  std::string InstalledLabel = "No Paper";
  std::string TrayTip;
  TPaper Shown;
  QImage Canvas;
};

// The engine's operations driven as the window drives them, their results shown on the page.
inline void PreviewFile(FakePage& page, const std::string& file, TPaper& paper,
                        bool installNext = false) {
  PreviewInput input = page.Input();
  input.InstallNext = installNext;
  const PreviewResult result = PreviewFile(input, file);
  page.Show(result);
  paper = result.Paper;
}
inline void DrawThumbnail(FakePage& page, const TPaper& paper, const QImage* B = nullptr,
                          bool UpsideDown = false) {
  DrawThumbnail(page.Canvas, QColor(0x00, 0x80, 0x80), Os().PrimaryScreenSize(), page.AsPaper,
                paper, B, UpsideDown);
}
inline void InstallPaper(FakePage& page, TPaper& paper, std::string& bmpFile) {
  const InstallResult result = InstallPaper(paper, Os().PrimaryScreenSize());
  bmpFile = result.BmpFile;
  page.Show(result);
}
inline void InstallPreview(FakePage& page) { page.Show(InstallPreview(Os().PrimaryScreenSize())); }
inline void GiveBackDefault(FakePage& page, std::string& bmpFile) {
  const InstallResult result = GiveBackDefault(Os().PrimaryScreenSize());
  bmpFile = result.BmpFile;
  page.Show(result);
}
// "Restore Default" as far as the engine goes: the timer it also stops is the window's.
inline void RestoreDefault(FakePage& page) {
  std::string bmpFile;
  GiveBackDefault(page, bmpFile);
}
// "Install as Windows Default" up to the settings save, which is the window's: the result says
// whether the window is to save them (no error) and which bitmap the store is then to name.
inline InstallResult InstallAsDefault(FakePage& page, TPaper& paper) {
  const InstallResult result = InstallAsDefault(paper, Os().PrimaryScreenSize());
  page.Show(result);
  // (the window saves the settings here)
  NameDefaultInStore(result.BmpFile);
  return result;
}
inline QGuiApplication& GuiApp() {
  static int argc = 1;
  static char name[] = "tavrel-test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    services_ = std::make_unique<FakeServices>();
    State = TavrelState{};
    SetWorkingPaths(State, services_->DataDir());
    pics_ = services_->Root() + "/pics";
    ASSERT_TRUE(MakeFolders(pics_));
  }

  // A picture file of one colour, or of four quadrant colours when several are given.
  std::string Picture(const std::string& name, int w, int h, std::vector<QColor> colours,
                      const char* format = "BMP") const {
    QImage image(w, h, QImage::Format_RGB32);
    if (colours.size() == 1) {
      image.fill(colours[0]);
    } else {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          image.setPixelColor(x, y, colours[(y * 2 / h) * 2 + (x * 2 / w)]);
        }
      }
    }
    const std::string path = pics_ + "/" + name;
    EXPECT_TRUE(image.save(QString::fromStdString(path), format, 100)) << path;
    return path;
  }

  std::string DesktopValue(const std::string& name) const {
    return ReadProfileValue(services_->ConfigDir() + "/Desktop.ini", "Desktop", name)
        .value_or("<absent>");
  }
  void PutDesktop(const std::string& bytes) const {
    ASSERT_TRUE(WriteFileAtomic(services_->ConfigDir() + "/Desktop.ini", bytes));
  }

  std::unique_ptr<FakeServices> services_;
  std::string pics_;
  FakePage page_;
};

// Whether two colours are within a JPEG's rounding of each other.
inline bool Near(QColor a, QColor b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace tavrel
