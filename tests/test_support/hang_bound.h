// The wall-clock limit past which a test takes something to hang.
//
// How long a run takes says nothing on a busy machine: CI shares its cores, and the suite runs under
// the sanitizers and in parallel, so a run can be many times slower than on a quiet machine. A test
// therefore first stops whatever races what it waits for (a thread swapping files, say); from then on
// a run that waits on something that never comes (a FIFO no one opens) never ends, while a slow one
// does. This limit, counted from that moment, only has to end the first kind: it is far beyond what
// the slowest run of a test takes on a loaded machine, and is never a measure of speed.
#pragma once

#include <chrono>

namespace drevalon::test_support {

inline constexpr std::chrono::seconds kHangBound{180};
// The same in milliseconds, as Qt's waits take it.
inline constexpr int kHangBoundMs = static_cast<int>(std::chrono::milliseconds(kHangBound).count());

}  // namespace drevalon::test_support
