// The expander against the system terminfo library's tparm, on the colour and
// attribute capabilities of every installed description and on generated
// capability strings.
//
// Where this expander deliberately differs from that library, the inputs are
// kept out of the comparison:
// - "%s" and "%l": the library takes the parameters of such strings for text
//   pointers; here the stack holds only numbers, so both always fail.
// - Failures ("stack is empty" and the other messages): the library carries on
//   with 0 or drops the sequence; here the whole expansion fails.
// - Static variables (%PA..%PZ): the library keeps them between calls; here
//   they start at 0 in every expansion. Generated strings use only a..z.
// - Stack depth: the library's stack has a small fixed size and drops further
//   pushes; generated strings stay shallow.
// - The library returns a C string, so its output ends at the first NUL byte
//   ("%c" of a multiple of 256); only that prefix of ours is compared.
// - "%i" more than once: the library increments the first two parameters
//   only once per call; here every "%i" increments them again.
// - "%:+d": here "+" is a flag after ":", the library reads "%+" as addition.
// - The most negative number divided by -1 is left out: the library divides
//   in C, which traps.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>

#include "harness/terminal/capability_expander.hpp"
#include "harness/terminal/terminal_loader.hpp"
#include "terminal/terminfo_oracle.hpp"

namespace harness {
namespace {

using Params = std::array<std::int32_t, 9>;

std::string escaped(const std::string& bytes) {
    std::ostringstream out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            out << "\\x" << std::hex << static_cast<int>(byte) << std::dec;
        } else {
            out << c;
        }
    }
    return out.str();
}

// Whether the capability uses "%s", "%l" or a static variable, where the
// library's results are not comparable (see above).
bool outside_comparison(const std::string& capability) {
    for (std::size_t i = 0; i + 1 < capability.size(); ++i) {
        if (capability[i] != '%')
            continue;
        const char op = capability[i + 1];
        if (op == 's' || op == 'l')
            return true;
        if ((op == 'P' || op == 'g') && i + 2 < capability.size() && capability[i + 2] >= 'A' &&
            capability[i + 2] <= 'Z') {
            return true;
        }
        ++i;
    }
    return false;
}

// Compares one expansion; answers false when ours failed (not compared).
bool compare(const std::string& capability, const Params& params, std::string& mismatch) {
    const ExpansionResult ours = expand_capability(capability, params);
    if (!ours.ok())
        return false;
    const auto theirs = terminfo_oracle::tparm(capability, params);
    const std::string our_prefix = ours.value().substr(0, ours.value().find('\0'));
    if (!theirs || *theirs != our_prefix) {
        std::ostringstream out;
        out << "\"" << escaped(capability) << "\" params";
        for (const std::int32_t p : params)
            out << ' ' << p;
        out << ": ours \"" << escaped(our_prefix) << "\", library "
            << (theirs ? "\"" + escaped(*theirs) + "\"" : std::string("none"));
        mismatch = out.str();
    }
    return true;
}

std::vector<std::filesystem::path> installed_descriptions() {
    std::vector<std::filesystem::path> files;
    for (const char* root : {"/usr/share/terminfo", "/lib/terminfo"}) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(root, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file() && it.depth() == 1)
                files.push_back(it->path());
        }
    }
    return files;
}

TEST(ExpanderOracle, AgreesOnTheColourCapabilitiesOfInstalledDescriptions) {
    if (!terminfo_oracle::available())
        GTEST_SKIP() << "no system terminfo library";
    const auto files = installed_descriptions();
    if (files.empty())
        GTEST_SKIP() << "no installed descriptions";
    std::size_t compared = 0;
    std::vector<std::string> mismatches;
    std::vector<std::string> failures;
    for (const auto& file : files) {
        const auto description = read_description_file(file.string());
        ASSERT_TRUE(description.has_value()) << file;
        const auto colors = description->numbers.find("colors");
        // Colours 0 to 15 and the last one cover every branch of the usual
        // 8-, 16- and 256-colour strings.
        const std::uint32_t colour_count =
            colors == description->numbers.end() ? 8 : colors->second;
        std::vector<std::int32_t> colours;
        for (std::uint32_t colour = 0; colour < colour_count && colour < 16; ++colour) {
            colours.push_back(static_cast<std::int32_t>(colour));
        }
        if (colour_count > 16 && colour_count <= 0x7FFFFFFF)
            colours.push_back(static_cast<std::int32_t>(colour_count - 1));
        for (const auto& [name, capability] : description->strings) {
            if (name != "setaf" && name != "setab" && name != "sgr0" && name != "sgr" &&
                name != "op") {
                continue;
            }
            if (outside_comparison(capability))
                continue;
            std::vector<Params> param_sets;
            if (name == "setaf" || name == "setab") {
                for (const std::int32_t colour : colours)
                    param_sets.push_back(Params{colour});
            } else if (name == "sgr") {
                // No attribute, all of them, each alone and each pair.
                param_sets.push_back(Params{});
                param_sets.push_back(Params{1, 1, 1, 1, 1, 1, 1, 1, 1});
                for (std::size_t i = 0; i < 9; ++i) {
                    for (std::size_t j = i; j < 9; ++j) {
                        Params p{};
                        p[i] = 1;
                        p[j] = 1;
                        param_sets.push_back(p);
                    }
                }
            } else {
                param_sets.push_back(Params{});
            }
            for (const Params& params : param_sets) {
                std::string mismatch;
                if (!compare(capability, params, mismatch)) {
                    failures.push_back(file.string() + " " + name + ": " +
                                       expand_capability(capability, params).error().message);
                    break;
                }
                ++compared;
                if (!mismatch.empty())
                    mismatches.push_back(file.string() + " " + name + " " + mismatch);
            }
        }
    }
    for (std::size_t i = 0; i < mismatches.size() && i < 20; ++i)
        ADD_FAILURE() << mismatches[i];
    EXPECT_EQ(mismatches.size(), 0u);
    // A few installed descriptions hold malformed strings (an unescaped "%" in
    // sgr0, say) that the library expands somehow and this expander refuses.
    for (const std::string& failure : failures)
        std::cout << "refused: " << failure << "\n";
    EXPECT_LT(failures.size() * 100, files.size());
    EXPECT_GT(compared, 0u);
}

// Random capability strings from a grammar of valid sequences.
class CapabilityGenerator {
  public:
    explicit CapabilityGenerator(std::uint32_t seed) : random_(seed) {}

    std::string next() {
        std::string out;
        incremented_ = false;
        sequence(out, 0);
        return out;
    }

    Params params() {
        Params p{};
        for (auto& value : p)
            value = pick({-300, 300});
        if (chance(10))
            p[0] = chance(2) ? INT_MAX : INT_MIN + 1;
        return p;
    }

  private:
    std::int32_t pick(std::pair<std::int32_t, std::int32_t> range) {
        return std::uniform_int_distribution<std::int32_t>(range.first, range.second)(random_);
    }
    bool chance(int one_in) { return pick({0, one_in - 1}) == 0; }

    // A run of items that leaves the stack as deep as it found it.
    void sequence(std::string& out, int nesting) {
        const int items = pick({1, 5});
        for (int i = 0; i < items; ++i)
            item(out, nesting);
    }

    void item(std::string& out, int nesting) {
        switch (pick({0, 5})) {
            case 0:
                out += chance(2) ? "ab" : ";[";
                return;
            case 1:
                value(out, 0);
                output(out);
                return;
            case 2:
                if (nesting < 3) {
                    out += "%?";
                    value(out, 0);
                    out += "%t";
                    sequence(out, nesting + 1);
                    if (chance(2)) {
                        out += "%e";
                        sequence(out, nesting + 1);
                    }
                    out += "%;";
                    return;
                }
                out += "%%";
                return;
            case 3:
                value(out, 0);
                out += "%P";
                out += static_cast<char>('a' + pick({0, 25}));
                return;
            case 4:
                if (!incremented_ && chance(4)) {
                    incremented_ = true;
                    out += "%i";
                    return;
                }
                out += "%%";
                return;
            default:
                value(out, 0);
                out += "%c";
                return;
        }
    }

    // Pushes exactly one value.
    void value(std::string& out, int nesting) {
        const int kind = nesting >= 3 ? pick({0, 3}) : pick({0, 6});
        switch (kind) {
            case 0:
                out += "%p" + std::to_string(pick({1, 9}));
                return;
            case 1:
                out += "%{" + std::to_string(pick({0, 1000})) + "}";
                return;
            case 2:
                out += "%'";
                out += static_cast<char>(pick({'!', '~'}));
                out += "'";
                return;
            case 3:
                out += "%g";
                out += static_cast<char>('a' + pick({0, 25}));
                return;
            case 4:
            case 5: {
                value(out, nesting + 1);
                value(out, nesting + 1);
                static constexpr const char* kBinary[] = {"%+", "%-", "%*", "%/", "%m", "%&", "%|",
                                                          "%^", "%=", "%<", "%>", "%A", "%O"};
                out += kBinary[pick({0, 12})];
                return;
            }
            default:
                value(out, nesting + 1);
                out += chance(2) ? "%!" : "%~";
                return;
        }
    }

    void output(std::string& out) {
        static constexpr char kConversions[] = {'d', 'o', 'x', 'X'};
        const char conversion = kConversions[pick({0, 3})];
        if (chance(2)) {
            out += '%';
            out += conversion;
            return;
        }
        std::string format = "%:";
        static constexpr char kFlags[] = {'-', '#', ' ', '0'};
        for (int i = pick({0, 2}); i > 0; --i)
            format += kFlags[pick({0, 3})];
        if (chance(2))
            format += std::to_string(pick({1, 12}));
        if (chance(3))
            format += "." + std::to_string(pick({0, 6}));
        out += format;
        out += conversion;
    }

    std::mt19937 random_;
    bool incremented_ = false;
};

TEST(ExpanderOracle, AgreesOnGeneratedCapabilities) {
    if (!terminfo_oracle::available())
        GTEST_SKIP() << "no system terminfo library";
    CapabilityGenerator generator(20240607);
    std::size_t compared = 0;
    std::vector<std::string> mismatches;
    constexpr int kStrings = 3000;
    for (int i = 0; i < kStrings; ++i) {
        const std::string capability = generator.next();
        const Params params = generator.params();
        std::string mismatch;
        if (compare(capability, params, mismatch))
            ++compared;
        if (!mismatch.empty())
            mismatches.push_back(mismatch);
    }
    for (std::size_t i = 0; i < mismatches.size() && i < 20; ++i)
        ADD_FAILURE() << mismatches[i];
    EXPECT_EQ(mismatches.size(), 0u);
    // The grammar keeps the stack valid, so nearly every string is compared.
    EXPECT_GT(compared, kStrings * 9 / 10);
}

}  // namespace
}  // namespace harness
