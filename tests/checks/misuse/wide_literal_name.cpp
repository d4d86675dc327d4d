// Must not build: a case named by a wide string literal, which has no text
// in bytes.
#include "harness/harness.hpp"

HARNESS_CASE(L"wide name") {}
