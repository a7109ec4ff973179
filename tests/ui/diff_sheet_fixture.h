// The fixture of the difference-view tests: a model over a scripted service, and the resolver of a
// payload in a navigation stack, as the difference sheet hosts it.
//
//   class MyViewTest : public ui_test::DiffSheetTest {};
//   TEST_F(MyViewTest, X) { auto stack = sheet(std::make_shared<TextDiffPayload>()); ... }
#pragma once

#include <memory>

#include <QTest>
#include <gtest/gtest.h>

#include "scripted_service.h"
#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"
#include "ui/compare_model.h"
#include "ui/diff/diff_view_resolver.h"
#include "ui/navigation_stack.h"
#include "ui_test_support.h"

namespace drevalon::ui_test {

class DiffSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    clearUserState();
    service = std::make_shared<ScriptedService>();
    model = std::make_unique<CompareModel>(factoryOf(service));
  }

  // The sheet shown at 720 × 520 in `direction`; `active` makes it the active window, so that the
  // keyboard focus is real.
  std::unique_ptr<NavigationStack> sheet(std::shared_ptr<const DiffPayload> payload,
                                         Qt::LayoutDirection direction = Qt::LeftToRight, bool active = false) {
    Verdict verdict = sampleVerdict("Differ");
    verdict.result.payload = std::move(payload);
    auto stack = std::make_unique<NavigationStack>();
    stack->setLayoutDirection(direction);
    stack->setRoot(new DiffViewResolver(verdict, model.get()), QStringLiteral("Differences"));
    stack->resize(720, 520);
    stack->show();
    if (active) {
      stack->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(stack.get(), test_support::kHangBoundMs));
      flush();
    }
    return stack;
  }

  test_support::TempDir dir;
  std::shared_ptr<ScriptedService> service;
  std::unique_ptr<CompareModel> model;
};

}  // namespace drevalon::ui_test
