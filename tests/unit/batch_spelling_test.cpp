// SPDX-License-Identifier: MIT
// The answer to an unknown option: how far a typed name is from a known
// one, and which known ones are near enough to be offered.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "batch_spelling.h"

TEST(distance_between_names, counts_slips_and_takes_a_begun_name_as_near)
{
    const struct {
        const char* typed;
        const char* name;
        std::size_t distance;
    } cases[] = {
        {"sig",       "sigma",       0},  // begun
        {"sigma",     "sigma",       0},
        {"sgima",     "sigma",       1},  // neighbours swapped: one slip, not two changes
        {"sigmma",    "sigma",       1},  // one too many
        {"sgma",      "sigma",       1},  // one missing
        {"sigme",     "sigma",       1},  // one changed
        {"isgmaa",    "sigma",       2},
        {"sigmax",    "sigma",       1},  // longer than the name: not begun
        {"realisat",  "realisation", 0},
        {"relaitve",  "relative",    1},
        {"amplitude", "sigma",       8},
        {"",          "sigma",       0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(distance_between_names(c.typed, std::strlen(c.typed), c.name), c.distance)
            << c.typed << " / " << c.name;
    }
}

namespace {

// Known options of a made-up tool: two spellings of one, a long one.
const spelled_option known[] = {
    {"--sigma", 0},       {"--relative", 1}, {"--realisation", 2}, {"--realization", 2},
    {"--realisations", 3}, {"--skip-lines", 4}, {"--series", 5},   {"--pairs-across-lines", 6},
};
constexpr int known_count = static_cast<int>(sizeof known / sizeof known[0]);

std::string hint_for(const std::string& typed, std::size_t capacity = 160)
{
    char hint[160];
    nearest_options(typed.data(), typed.size(), known, known_count, hint, capacity);
    return hint;
}

}  // namespace

TEST(nearest_options, offers_every_nearest_option_once_in_the_order_known)
{
    const struct {
        const char* typed;
        const char* hint;
    } cases[] = {
        {"--sgima",      "--sigma"},
        {"--sig",        "--sigma"},
        {"-sigma",       "--sigma"},                                    // one dash
        {"sigma",        "--sigma"},                                    // none
        {"---sig",       ""},                                           // a third dash is a slip of its own
        {"--re",         "--relative, --realisation or --realisations"},  // --realization is --realisation
        {"--realisat",   "--realisation or --realisations"},
        {"--realizat",   "--realization"},                             // the spelling begun
        {"-s",           "--sigma, --skip-lines or --series"},
        {"--seres",      "--series"},
        {"--pairs",      "--pairs-across-lines"},
        {"--amplitude",  ""},
        {"--",           ""},
        {"-",            ""},
        // Near: fewer slips than two, and one more for every four bytes typed.
        {"--sigxx",      "--sigma"},                                    // 5 bytes, 2 slips
        {"--sixxx",      ""},                                           // 5 bytes, 3 slips
        {"--sigmaxxx",   "--sigma"},                                    // 8 bytes, 3 slips
        {"--sigmaxxxx",  ""},                                           // 9 bytes, 4 slips
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hint_for(c.typed), c.hint) << c.typed;
    }
}

TEST(nearest_options, leaves_out_what_is_too_long_to_compare_or_to_write)
{
    // Names up to compared_name_limit bytes are compared, typed or known.
    const std::string longest = "--" + std::string(compared_name_limit, 'a');
    const spelled_option long_known[] = {{longest.c_str(), 0}, {"--aaab", 1}};
    char hint[160];
    const std::string one_slip = "--" + std::string(compared_name_limit - 1, 'a') + "b";
    nearest_options(one_slip.data(), one_slip.size(), long_known, 2, hint, sizeof hint);
    EXPECT_EQ(std::string(hint), longest);
    const std::string one_more = "--" + std::string(compared_name_limit + 1, 'a');
    nearest_options(one_more.data(), one_more.size(), long_known, 2, hint, sizeof hint);
    EXPECT_STREQ(hint, "");
    const std::string too_long = "--" + std::string(compared_name_limit + 1, 'a');
    const spelled_option too_long_known[] = {{too_long.c_str(), 0}, {"--aaab", 1}};
    nearest_options("--aaaa", 6, too_long_known, 2, hint, sizeof hint);
    EXPECT_STREQ(hint, "--aaab");

    // A hint that does not fit keeps its whole names only.
    EXPECT_EQ(hint_for("--re", 30), "--relative, --realisation");
    EXPECT_EQ(hint_for("--re", 20), "--relative");
    EXPECT_EQ(hint_for("--re", 5), "");
}
