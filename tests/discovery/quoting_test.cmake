# Checks the quoting of harness_discover_tests(): every text, written as one
# argument into a script, reads back as exactly the same bytes, and the UTF-8
# check tells well-formed names from the rest.
#   cmake -D HARNESS_CMAKE_DIR=<the harness's cmake folder> -D SCRATCH=<file> -P quoting_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${HARNESS_CMAKE_DIR}/harnessQuote.cmake)

set(failures 0)
function(expect_round_trip text)
  _harness_quote_argument(quoted "${text}")
  file(WRITE "${SCRATCH}" "set(read_back ${quoted})\n")
  include("${SCRATCH}")
  if(NOT read_back STREQUAL text)
    string(HEX "${text}" text_hex)
    string(HEX "${read_back}" read_hex)
    message(SEND_ERROR "quoting ${text_hex} as ${quoted} reads back ${read_hex}")
  endif()
endfunction()

# Texts that end a bracket argument early or lose bytes in one.
set(lf "\n")
set(cr "\r")
foreach(text IN ITEMS "plain" "" "]" "]=" "ends in ]=" "]==" "]=]" "]]" "]=]=" "]==]=" "[" "[=["
                      "\\" "\\\\" "$" "\${x}" "$ENV{HOME}" "\"" "@x@" "#" "(" ")" "a b")
  expect_round_trip("${text}")
endforeach()
# Semicolons, line ends and lone brackets cannot travel in a list.
expect_round_trip("semi;colon")
expect_round_trip(";")
expect_round_trip("back\\;slash")
expect_round_trip("\\")
expect_round_trip("trailing backslash\\")
expect_round_trip("${lf}")
expect_round_trip("${lf}leading line feed")
expect_round_trip("${lf}${lf}two")
expect_round_trip("line${lf}feed")
expect_round_trip("cr${cr}${lf}lf")
expect_round_trip("${cr}${lf}")
expect_round_trip("lone${cr}cr${cr}")
expect_round_trip("${cr}${lf} ]=] \\;${lf}\"$x${cr}")
expect_round_trip("unbalanced ] [ ;")
expect_round_trip("]=${lf}")
expect_round_trip("tab\there")
# Bytes that are not UTF-8, made from their hexadecimal form.
string(ASCII 255 254 not_utf8)
if(NOT "${not_utf8}" STREQUAL "")
  expect_round_trip("bytes ${not_utf8}")
endif()

# The UTF-8 check, on names given as hexadecimal bytes.
function(expect_utf8 hex expected)
  _harness_bytes_from_hex(text "${hex}")
  _harness_is_valid_utf8(valid "${text}")
  if(expected AND NOT valid)
    message(SEND_ERROR "${hex} is UTF-8 but was judged not to be")
  elseif(NOT expected AND valid)
    message(SEND_ERROR "${hex} is not UTF-8 but was judged to be")
  endif()
endfunction()
expect_utf8("" TRUE)
expect_utf8("616263" TRUE)
expect_utf8("636166c3a9" TRUE)          # café
expect_utf8("e29c93" TRUE)              # ✓
expect_utf8("f09f9880" TRUE)            # U+1F600
expect_utf8("f48fbfbf" TRUE)            # U+10FFFF
expect_utf8("ed9fbf" TRUE)              # U+D7FF
expect_utf8("ff" FALSE)
expect_utf8("61fffe62" FALSE)
expect_utf8("c328" FALSE)               # lead byte without continuation
expect_utf8("c3" FALSE)                 # cut short
expect_utf8("c0af" FALSE)               # overlong
expect_utf8("e080af" FALSE)             # overlong
expect_utf8("eda080" FALSE)             # surrogate
expect_utf8("f4908080" FALSE)           # above U+10FFFF
expect_utf8("80" FALSE)                 # continuation without lead
expect_utf8("e29c" FALSE)
