#pragma once
// A QApplication for the widget tests, fresh program state on fake services, and a recorder in
// place of the error box.
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/error_box.h"
#include "engine/state.h"
#include "platform/files.h"
#include "tests/support/fake_services.h"

namespace tavrel {

inline TApplication& TestApp() {
  static int argc = 1;
  static char name[] = "tavrel-test";
  static char* argv[] = {name, nullptr};
  static auto* app = new TApplication(argc, argv);
  return *app;
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    services_ = std::make_unique<FakeServices>();
    State = TavrelState{};
    SetWorkingPaths(State, services_->DataDir());
    errors_.clear();
    recorder_.emplace([this](const QString& text) { errors_ << text; });
    // A modal window that no test answers would hang the test: close it and fail.
    QObject::connect(&watchdog_, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ADD_FAILURE() << "unanswered modal window " << modal->windowTitle().toStdString();
        modal->close();
      }
    });
    watchdog_.start(1000);
  }
  void TearDown() override {
    watchdog_.stop();
    services_.reset();
  }

  std::string ConfigFile(const std::string& name) const { return services_->ConfigDir() + "/" + name; }
  void PutConfig(const std::string& name, const std::string& bytes) const {
    std::ofstream(ConfigFile(name), std::ios::binary) << bytes;
  }
  std::string ReadConfig(const std::string& name) const {
    std::string bytes;
    ReadWholeFile(ConfigFile(name), bytes);
    return bytes;
  }

  std::unique_ptr<FakeServices> services_;
  QStringList errors_;
  // The error boxes of the test, recorded in errors_ until the test ends.
  std::optional<ErrorBoxRecorder> recorder_;
  QTimer watchdog_;
};

}  // namespace tavrel
