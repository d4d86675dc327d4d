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

# A bracket argument holding `text` verbatim, e.g. [==[text]==].
function(_harness_bracket_quote out text)
  _harness_absent_run(equals "${text}" "=" "=" "]" "]")
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# Each element of the list `words` as a bracket argument, each preceded by a
# space.
function(_harness_bracket_quote_each out words)
  set(quoted "")
  foreach(word IN LISTS words)
    _harness_bracket_quote(word_q "${word}")
    string(APPEND quoted " ${word_q}")
  endforeach()
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()
