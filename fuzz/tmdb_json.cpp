// TMDB's answers through the readers the program applies to them: the rows of a list, a search's
// first id, the trailer choice, titles read from TMDB maps and the cast merge.
#include "fuzz_common.h"
#include "models/content.h"
#include "services/catalogue/tmdb_answers.h"
#include "utils/cast_list_merge.h"
#include "utils/errors.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Json answer = parseInput(data, size);
    if (answer.is_discarded())
        return 0;
    for (const char *key : {"results", "cast", "crew"}) {
        for (bool absentIsEmpty : {false, true}) {
            const std::optional<TmdbRows> rows = TmdbAnswers::readRows(answer, key, absentIsEmpty);
            if (!rows)
                continue;
            for (const Json &row : *rows)
                require(row.is_object());
            if (!rows->empty())
                TmdbAnswers::firstId(rows->front());
            if (const auto trailer = TmdbAnswers::pickBestYoutubeTrailer(*rows))
                require(std::find(rows->begin(), rows->end(), *trailer) != rows->end());
            for (const Json &row : *rows) {
                try {
                    Content::fromJson(row, QStringLiteral("movie"));
                } catch (const AppError &) {}
            }
            mergeApiCastRowsWithTmdbCast(*rows, *rows);
        }
    }
    return 0;
}
