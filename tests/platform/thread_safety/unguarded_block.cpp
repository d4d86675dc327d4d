// Writing the standard streams' shared block needs their lock.
#include "harness/platform/capture/capture.hpp"

void write_unguarded() {
    harness::write_block();
}
