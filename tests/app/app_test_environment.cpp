// One QApplication for the tests of this executable that need widgets or an event loop.
#include "test_support/offscreen_application.h"

namespace {

const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new drevalon::test_support::OffscreenApplication("drevalon_app_tests"));

}  // namespace
