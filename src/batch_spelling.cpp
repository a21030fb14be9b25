// SPDX-License-Identifier: MIT
#include "batch_spelling.h"

#include <cstdio>
#include <cstring>

std::size_t distance_between_names(const char* typed, std::size_t typed_length, const char* name)
{
    const std::size_t name_length = std::strlen(name);
    if (typed_length <= name_length && std::strncmp(typed, name, typed_length) == 0) {
        return 0;
    }
    // Three rows of the table of distances between prefixes: the last two
    // and the one being filled.
    std::size_t rows[3][compared_name_limit + 1];
    for (std::size_t j = 0; j <= name_length; ++j) {
        rows[1][j] = j;
    }
    for (std::size_t i = 1; i <= typed_length; ++i) {
        std::size_t* const row = rows[(i + 1) % 3];
        const std::size_t* const above = rows[i % 3];
        const std::size_t* const two_above = rows[(i + 2) % 3];
        row[0] = i;
        for (std::size_t j = 1; j <= name_length; ++j) {
            const std::size_t change = above[j - 1] + (typed[i - 1] == name[j - 1] ? 0 : 1);
            std::size_t best = change;
            best = above[j] + 1 < best ? above[j] + 1 : best;
            best = row[j - 1] + 1 < best ? row[j - 1] + 1 : best;
            if (i > 1 && j > 1 && typed[i - 1] == name[j - 2] && typed[i - 2] == name[j - 1] &&
                two_above[j - 2] + 1 < best) {
                best = two_above[j - 2] + 1;
            }
            row[j] = best;
        }
    }
    return rows[(typed_length + 1) % 3][name_length];
}

// The count of leading dashes set aside, at most two.
static std::size_t leading_dashes(const char* word, std::size_t length)
{
    std::size_t dashes = 0;
    while (dashes < 2 && dashes < length && word[dashes] == '-') {
        ++dashes;
    }
    return dashes;
}

// Whether an earlier entry of chosen[0 .. chosen_count - 1] has this meaning.
static bool meaning_chosen(const spelled_option* known, const int* chosen, int chosen_count, int meaning)
{
    for (int k = 0; k < chosen_count; ++k) {
        if (known[chosen[k]].meaning == meaning) {
            return true;
        }
    }
    return false;
}

// The names of known[chosen[...]] joined as a sentence names a choice:
// "A", "A or B", "A, B or C". Stops at the last whole name that fits.
static void join_names(const spelled_option* known, const int* chosen, int chosen_count, char* hint,
                       std::size_t capacity)
{
    std::size_t used = 0;
    for (int k = 0; k < chosen_count; ++k) {
        const char* const joint = k == 0 ? "" : k + 1 == chosen_count ? " or " : ", ";
        const int written = std::snprintf(hint + used, capacity - used, "%s%s", joint, known[chosen[k]].name);
        if (written < 0 || static_cast<std::size_t>(written) >= capacity - used) {
            hint[used] = '\0';
            return;
        }
        used += static_cast<std::size_t>(written);
    }
}

// A known name without its leading dashes; nullptr where it is too long to
// compare.
static const char* comparable_name(const char* name)
{
    const std::size_t length = std::strlen(name);
    const std::size_t dashes = leading_dashes(name, length);
    return length - dashes <= compared_name_limit ? name + dashes : nullptr;
}

// The least distance from bare to a known name, or too_far where none is nearer.
static std::size_t nearest_distance(const char* bare, std::size_t bare_length, const spelled_option* known,
                                    int count, std::size_t too_far)
{
    std::size_t nearest = too_far;
    for (int i = 0; i < count; ++i) {
        const char* const name = comparable_name(known[i].name);
        if (name != nullptr) {
            const std::size_t distance = distance_between_names(bare, bare_length, name);
            nearest = distance < nearest ? distance : nearest;
        }
    }
    return nearest;
}

void nearest_options(const char* typed, std::size_t typed_length, const spelled_option* known, int count,
                     char* hint, std::size_t capacity)
{
    hint[0] = '\0';
    const std::size_t dashes = leading_dashes(typed, typed_length);
    const char* const bare = typed + dashes;
    const std::size_t bare_length = typed_length - dashes;
    if (bare_length == 0 || bare_length > compared_name_limit) {
        return;
    }
    // A slip or two is near; a long name may hold one more for every four bytes.
    const std::size_t too_far = 2 + bare_length / 4;
    const std::size_t nearest = nearest_distance(bare, bare_length, known, count, too_far);
    if (nearest == too_far) {
        return;
    }
    // Every name at that distance, each meaning once, by its first spelling there.
    int chosen[64];
    int chosen_count = 0;
    for (int i = 0; i < count && chosen_count < static_cast<int>(sizeof chosen / sizeof chosen[0]); ++i) {
        const char* const name = comparable_name(known[i].name);
        if (name != nullptr && distance_between_names(bare, bare_length, name) == nearest &&
            !meaning_chosen(known, chosen, chosen_count, known[i].meaning)) {
            chosen[chosen_count++] = i;
        }
    }
    join_names(known, chosen, chosen_count, hint, capacity);
}
