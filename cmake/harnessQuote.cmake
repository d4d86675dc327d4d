# Quoting for the CTest scripts that harness_discover_tests() writes, shared
# by the configure-time function and the discovery script.
include_guard(GLOBAL)

# The shortest run of `start` followed by repeats of `fill` for which
# `before`, the run and `after` together do not occur in `text`.
function(_harness_absent_run out text start fill before after)
  set(run "${start}")
  string(FIND "${text}" "${before}${run}${after}" found)
  while(NOT found EQUAL -1)
    string(APPEND run "${fill}")
    string(FIND "${text}" "${before}${run}${after}" found)
  endwhile()
  set(${out} "${run}" PARENT_SCOPE)
endfunction()

# One argument of a CMake script that holds `text` exactly, any bytes but NUL.
#
# Usually a bracket argument, e.g. [==[text]==]: its closer must first occur
# right after the text, so the `=` count is chosen such that the text
# followed by `]` holds no `]==]` (a text ending in `]=` would otherwise
# close early). CMake reads a CR LF in a script as a line feed and drops a
# line end that directly follows an opening bracket; a text holding a CR or
# starting with a line feed is therefore written as a quoted argument whose
# escapes spell out every byte that CMake would change.
function(_harness_quote_argument out text)
  string(FIND "${text}" "\r" carriage_return)
  string(FIND "${text}" "\n" line_feed)
  if(carriage_return EQUAL -1 AND NOT line_feed EQUAL 0)
    _harness_absent_run(equals "${text}]" "=" "=" "]" "]")
    set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
    return()
  endif()
  # Backslashes first, since the later escapes add backslashes of their own.
  string(REPLACE "\\" "\\\\" quoted "${text}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\r" "\\r" quoted "${quoted}")
  string(REPLACE "\n" "\\n" quoted "${quoted}")
  set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

# Each element of the list `words` as one argument, each preceded by a space.
function(_harness_quote_each out words)
  set(quoted "")
  foreach(word IN LISTS words)
    _harness_quote_argument(word_q "${word}")
    string(APPEND quoted " ${word_q}")
  endforeach()
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

# Whether `text` is well-formed UTF-8, judged on its bytes in hexadecimal:
# each character is one byte below 0x80 or a lead byte with its continuation
# bytes, neither overlong nor a surrogate nor above U+10FFFF.
function(_harness_is_valid_utf8 out text)
  string(HEX "${text}" hex)
  set(tail "[89ab][0-9a-f]")
  set(two "(c[2-9a-f]|d[0-9a-f])${tail}")
  set(three "(e0[ab][0-9a-f]|e[1-9a-cef]${tail}|ed[89][0-9a-f])${tail}")
  set(four "(f0[9ab][0-9a-f]|f[1-3]${tail}|f48[0-9a-f])${tail}${tail}")
  if(hex MATCHES "^([0-7][0-9a-f]|${two}|${three}|${four})*$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The bytes that the hexadecimal text `hex` spells.
function(_harness_bytes_from_hex out hex)
  set(bytes "")
  string(LENGTH "${hex}" length)
  set(position 0)
  while(position LESS length)
    string(SUBSTRING "${hex}" ${position} 2 pair)
    math(EXPR code "0x${pair}")
    string(ASCII ${code} byte)
    string(APPEND bytes "${byte}")
    math(EXPR position "${position} + 2")
  endwhile()
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()
