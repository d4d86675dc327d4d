/*
 * Turns a finished run into one text and checks it against a stored file. The text is built with
 * measured times hidden in standard output and the log, while standard error goes in unchanged.
 * The comparison then answers with an empty string for agreement, or with a message that carries
 * the whole actual text, so a missing file can be judged from the message alone.
 */
#include "e2e/golden.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace e2e {

std::string normalise_times(const std::string& text) {
    // The patterns are static, so they are compiled once. "finished in 0.12s" becomes "finished in
    // X.XXs"; with three decimals it would stay as it is.
    static const std::regex finished{R"(finished in [0-9]+\.[0-9]{2}s)"};
    static const std::regex suffix{R"( <[0-9]+\.[0-9]{3}s>)"};
    static const std::regex json_time{R"("exec_time": [0-9.]+)"};
    static const std::regex junit_time{R"(time="[0-9.]+")"};
    std::string out = std::regex_replace(text, finished, "finished in X.XXs");
    out = std::regex_replace(out, suffix, " <X.XXXs>");
    out = std::regex_replace(out, json_time, "\"exec_time\": T");
    return std::regex_replace(out, junit_time, "time=\"T\"");
}

std::string render(const Finished& finished, const std::optional<std::string>& log) {
    std::string out = "status: " + std::to_string(finished.status) + "\n";
    out += "--- stdout\n" + normalise_times(finished.out);
    out += "\n--- stderr\n" + finished.err;
    if (log)
        out += "\n--- log\n" + normalise_times(*log);
    out += "\n--- end\n";
    return out;
}

std::string compare_with_golden(const std::string& name, const std::string& actual) {
    const std::string path = std::string{HARNESS_GOLDEN_DIR} + "/" + name + ".txt";
    const char* update = std::getenv("HARNESS_UPDATE_GOLDEN");
    if (update != nullptr && std::string{update} == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "missing golden file " + path + "; actual output:\n" + actual;
    const std::string expected{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    if (expected == actual)
        return {};
    // Stops at the first unequal byte, or at the shorter length when one text begins the other:
    // "abc" against "abcd" gives 3.
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    std::ostringstream message;
    message << "differs from " << path << " at byte " << at << "\n--- expected\n"
            << expected << "\n--- actual\n"
            << actual;
    return message.str();
}

}  // namespace e2e
