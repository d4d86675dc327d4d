#include "harness/platform/process_arguments.hpp"

#include <fstream>
#include <iterator>

namespace harness {

namespace {

// The C library hands functions in .init_array the same argc/argv that main
// receives; keeping them here spares suites from passing them on.
int g_argc = -1;
char** g_argv = nullptr;

void remember_arguments(int argc, char** argv, char**) {
    g_argc = argc;
    g_argv = argv;
}

[[gnu::used,
  gnu::section(".init_array")]] void (*const kRememberArguments)(int, char**,
                                                                 char**) = &remember_arguments;

// Fallback for a C library that does not pass arguments to initialisers.
std::vector<std::string> arguments_from_proc() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace

std::vector<std::string> process_arguments() {
    if (g_argc < 0 || g_argv == nullptr)
        return arguments_from_proc();
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(g_argc));
    for (int i = 0; i < g_argc && g_argv[i] != nullptr; ++i)
        args.emplace_back(g_argv[i]);
    return args;
}

}  // namespace harness
