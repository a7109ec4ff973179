// One QApplication for a test program whose cases need widgets or an event loop, drawn off screen
// so that no display is needed. Registered once per test program:
//
//   const auto* const environment =
//       ::testing::AddGlobalTestEnvironment(new test_support::OffscreenApplication("drevalon_app_tests"));
#pragma once

#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

namespace drevalon::test_support {

class OffscreenApplication : public ::testing::Environment {
 public:
  // `programName` must outlive the application (a string literal does).
  explicit OffscreenApplication(const char* programName) : name_(programName) {}

  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    argv_[0] = const_cast<char*>(name_);
    app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  const char* name_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  QApplication* app_ = nullptr;
};

}  // namespace drevalon::test_support
