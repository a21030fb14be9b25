// SPDX-License-Identifier: MIT
#include "batch_input_mistakes.h"

#include <cstdio>

#include "batch_messages.h"
#include "batch_options.h"
#include "checked_reading.h"
#include "input_mistake_words.h"

void report_input_mistake(const char* name, const char* bytes, std::size_t size, const input_check_data& check)
{
    input_mistake_words words;
    // When find_input_mistake_words gives no words for check, nothing is reported.
    if (!find_input_mistake_words(bytes, size, check, batch_advice, &words)) {
        return;
    }
    // The advice on a longer record is added to words only when the record option is seeded, so it
    // must come before the report.
    if (batch_options.record.seeded) {
        advise_longer_record(check, batch_advice, &words);
    }
    // One message, built from the words' parts in input_mistake_format.
    report(input_mistake_format, name, words.line, words.column, words.what, words.shown, words.advice);
}
