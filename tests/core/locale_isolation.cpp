// Every case starts under the system's language: a case that switches the comparison language
// and fails (or forgets) before switching back would otherwise change the texts that later cases
// in the same process expect.
#include <gtest/gtest.h>

#include "core/localization.h"

namespace drevalon {
namespace {

class ResetLocaleAfterEachCase : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { DrevalonLocale::resetForTesting(); }
};

const bool kRegistered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ResetLocaleAfterEachCase);
  return true;
}();

}  // namespace
}  // namespace drevalon
