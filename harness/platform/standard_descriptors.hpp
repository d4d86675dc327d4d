#pragma once

namespace harness {

// Makes sure that descriptors 0, 1 and 2 are open, so that no file the
// process opens later takes the place of a standard stream. A missing
// descriptor is pointed at /dev/null opened for reading only: reads see the
// end of input, and writes fail just as they did on the closed descriptor
// (the report on a closed standard output still ends in an I/O error).
// Call before anything else is opened.
void ensure_standard_descriptors() noexcept;

}  // namespace harness
