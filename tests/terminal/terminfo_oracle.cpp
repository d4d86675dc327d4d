#include "terminal/terminfo_oracle.hpp"

#if HARNESS_TERMINFO_ORACLE

// The library's header defines a macro for every long capability name, so it
// is kept to this file.
#include <curses.h>
#include <stdlib.h>
#include <term.h>

namespace harness::terminfo_oracle {

namespace {

std::vector<std::string> collect(const char* const* names) {
    std::vector<std::string> out;
    for (std::size_t i = 0; names[i] != nullptr; ++i)
        out.emplace_back(names[i]);
    return out;
}

}  // namespace

bool available() {
    return true;
}

std::vector<std::string> boolean_names() {
    return collect(boolnames);
}
std::vector<std::string> numeric_names() {
    return collect(numnames);
}
std::vector<std::string> string_names() {
    return collect(strnames);
}

std::optional<std::string> tparm(const std::string& capability,
                                 const std::array<std::int32_t, 9>& p) {
    // The library reads these parameters as long, hence the casts. It owns the returned buffer and
    // may reuse it at the next call, so the text is copied below.
    const char* result =
        ::tparm(capability.c_str(), static_cast<long>(p[0]), static_cast<long>(p[1]),
                static_cast<long>(p[2]), static_cast<long>(p[3]), static_cast<long>(p[4]),
                static_cast<long>(p[5]), static_cast<long>(p[6]), static_cast<long>(p[7]),
                static_cast<long>(p[8]));
    if (result == nullptr)
        return std::nullopt;
    return std::string(result);
}

std::optional<LoadedDescription> load(const std::string& directory, const std::string& term) {
    const char* old_terminfo = std::getenv("TERMINFO");
    // Copied now because setenv may change or free the text that getenv pointed at.
    const std::optional<std::string> saved =
        old_terminfo ? std::optional<std::string>(old_terminfo) : std::nullopt;
    const char* old_dirs = std::getenv("TERMINFO_DIRS");
    const std::optional<std::string> saved_dirs =
        old_dirs ? std::optional<std::string>(old_dirs) : std::nullopt;
    ::setenv("TERMINFO", directory.c_str(), 1);
    ::setenv("TERMINFO_DIRS", directory.c_str(), 1);

    int error = 0;
    // setupterm replaces cur_term. Handing previous back to set_curterm later returns the terminal
    // made here, which is then deleted.
    TERMINAL* previous = cur_term;
    // With an error pointer given, setupterm returns its failure instead of printing a message and
    // exiting.
    const bool loaded = ::setupterm(term.c_str(), 1, &error) == OK;
    std::optional<LoadedDescription> out;
    if (loaded) {
        LoadedDescription description;
        for (std::size_t i = 0; boolnames[i] != nullptr && i < BOOLCOUNT; ++i) {
            if (::tigetflag(boolnames[i]) == 1)
                description.flags[boolnames[i]] = true;
        }
        for (std::size_t i = 0; numnames[i] != nullptr && i < NUMCOUNT; ++i) {
            // tigetnum answers -1 for an absent number and -2 for a name that is not numeric, so 0
            // is a real value.
            const int value = ::tigetnum(numnames[i]);
            if (value >= 0)
                description.numbers[numnames[i]] = value;
        }
        for (std::size_t i = 0; strnames[i] != nullptr && i < STRCOUNT; ++i) {
            const char* value = ::tigetstr(strnames[i]);
            // Null means absent and (char*)-1 means not a string capability; an empty string is
            // kept as present.
            if (value != nullptr && value != reinterpret_cast<char*>(-1)) {
                description.strings[strnames[i]] = value;
            }
        }
        out = std::move(description);
    }
    // The library may have made a terminal even when it reports a failure.
    if (cur_term != previous)
        ::del_curterm(::set_curterm(previous));

    if (saved) {
        ::setenv("TERMINFO", saved->c_str(), 1);
    } else {
        ::unsetenv("TERMINFO");
    }
    if (saved_dirs) {
        ::setenv("TERMINFO_DIRS", saved_dirs->c_str(), 1);
    } else {
        ::unsetenv("TERMINFO_DIRS");
    }
    return out;
}

}  // namespace harness::terminfo_oracle

#else

namespace harness::terminfo_oracle {

// Callers need to ask this first: the empty results below look the same as a failed expansion or a
// description that did not load.
bool available() {
    return false;
}
std::vector<std::string> boolean_names() {
    return {};
}
std::vector<std::string> numeric_names() {
    return {};
}
std::vector<std::string> string_names() {
    return {};
}
std::optional<std::string> tparm(const std::string&, const std::array<std::int32_t, 9>&) {
    return std::nullopt;
}
std::optional<LoadedDescription> load(const std::string&, const std::string&) {
    return std::nullopt;
}

}  // namespace harness::terminfo_oracle

#endif
