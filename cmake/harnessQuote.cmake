# Quoting for the CTest scripts that harness_discover_tests() writes, shared
# by the configure-time function and the discovery script.
include_guard(GLOBAL)

# A bracket argument holding `text` verbatim, e.g. [==[text]==].
function(_harness_bracket_quote out text)
  set(equals "=")
  string(FIND "${text}" "]${equals}]" found)
  while(NOT found EQUAL -1)
    string(APPEND equals "=")
    string(FIND "${text}" "]${equals}]" found)
  endwhile()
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
