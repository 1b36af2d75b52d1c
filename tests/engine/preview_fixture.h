#pragma once
// A Preview page without widgets, fresh program state on fake services, and small pictures.
#include <QGuiApplication>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/preview.h"
#include "engine/state.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "tests/support/fake_services.h"

namespace tavrel {

class FakePage : public PreviewPage {
 public:
  FakePage() : Canvas(152, 114, QImage::Format_ARGB32_Premultiplied) { Canvas.fill(Qt::transparent); }

  int MarginValue() const override { return Margin; }
  int StretchAllowValue() const override { return StretchAllow; }
  CheckState SmartStretch() const override { return Smart; }
  bool ViewAsPaper() const override { return AsPaper; }
  bool AllPictureTypes() const override { return AllTypes; }
  void SetPreviewLabel(const std::string& text) override { PreviewLabel = text; }
  void SetDimensionsLabel(const std::string& text) override { DimensionsLabel = text; }
  std::string DimensionsText() const override { return DimensionsLabel; }
  void ShowPlacement(const TPaper& paper) override { Shown = paper; }
  QImage& ThumbnailCanvas() override { return Canvas; }
  QColor ThumbnailBrush() const override { return QColor(0x00, 0x80, 0x80); }
  void ThumbnailChanged() override { ++Repaints; }
  void SetInstalledLabel(const std::string& text) override { InstalledLabel = text; }
  std::string InstalledLabelText() const override { return InstalledLabel; }
  void SetTrayPicture(TrayPicture picture) override { TrayPictures.push_back(picture); }
  void SetTrayTip(const std::string& text) override { TrayTip = text; }
  std::string TrayTipText() const override { return TrayTip; }
  void SaveSettings() override { ++Saves; }
  bool TimerEnabled() const override { return Timer; }
  void GoButtonClick() override { Timer = !Timer; }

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
  int Repaints = 0;
  int Saves = 0;
  bool Timer = false;
  std::vector<TrayPicture> TrayPictures;
};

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
