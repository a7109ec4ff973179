# The wall-clock limit past which a test script takes a run to hang, in seconds: the test programs'
# limit (hang_bound.h), read from there so that both always agree. Like that limit, it only has to end
# a run that waits on something that never comes (a FIFO no one opens); a slow run on a busy machine
# stays far inside it. Sourced, not run:
#   . "$ROOT/tests/test_support/hang_bound.sh"      # sets hang_bound
hang_bound=$(sed -n 's/^inline constexpr std::chrono::seconds kHangBound{\([0-9]*\)};$/\1/p' \
  "$(dirname "${BASH_SOURCE[0]}")/hang_bound.h")
if [ -z "$hang_bound" ]; then
  echo "hang_bound.sh: no kHangBound in $(dirname "${BASH_SOURCE[0]}")/hang_bound.h" >&2
  exit 1
fi
