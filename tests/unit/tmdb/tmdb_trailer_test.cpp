/*
 * Checks how TMDBService picks one trailer from a list of videos, with no server or fixture, since
 * the choice depends on the rows alone. Each case gives the videos as JSON text, rows() turns them
 * into the type the service takes, and the test compares the key of the chosen video.
 */
#include <gtest/gtest.h>

#include "services/catalogue/tmdb_service.h"

namespace {

struct TrailerCase {
    const char *what;
    // The order of the elements counts, because equal candidates are decided by it.
    const char *videos;   // JSON array
    const char *expected; // "key" of the chosen video, or nullptr for none
};

TmdbRows rows(const char *json)
{
    TmdbRows out;
    // Malformed JSON makes parse throw, so a typing error in a case fails that case instead of
    // passing as an empty list.
    for (const Json &v : Json::parse(json))
        out.push_back(v);
    return out;
}

class TrailerChoice : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(TrailerChoice, PicksTheExpectedVideo)
{
    const TrailerCase &c = GetParam();
    const std::optional<Json> chosen = TMDBService::pickBestYoutubeTrailer(rows(c.videos));
    if (!c.expected) {
        // The streamed text is evaluated only when the check fails, which is when chosen holds a
        // value, so the dereference is valid.
        EXPECT_FALSE(chosen.has_value()) << chosen->dump();
    } else {
        // Has to be ASSERT: the next line dereferences chosen.
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->value("key", ""), c.expected);
    }
}

// The cases pin an order of preference. Only YouTube videos of type trailer or teaser count, and a
// teaser wins only if there is no trailer. English comes before German even if the German one is
// official, an unknown language before German, and Turkish after other languages. Within a
// language the official flag helps, but only as a JSON true, not as the text "true". Then the
// lower name score wins, and a tie keeps the first. The tests are named by index, case0 to case13,
// because gtest names allow no blanks or quotes; a case added in the middle renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrailerChoice,
    ::testing::Values(
        TrailerCase {"empty list", "[]", nullptr},
        TrailerCase {"no YouTube trailer or teaser",
                     R"([{"key":"a","site":"Vimeo","type":"Trailer"},{"key":"b","site":"YouTube","type":"Clip"},
                        {"key":"c","site":"YouTube","type":"Featurette","name":"Official Trailer"}])",
                     nullptr},
        TrailerCase {"trailer on another site loses to a YouTube teaser",
                     R"([{"key":"vimeo","site":"Vimeo","type":"Trailer","name":"Official Trailer","iso_639_1":"en"},
                        {"key":"teaser","site":"YouTube","type":"Teaser","name":"Teaser","iso_639_1":"en"}])",
                     "teaser"},
        TrailerCase {
            "a teaser never beats a trailer",
            R"([{"key":"teaser","site":"YouTube","type":"Teaser","name":"Official Teaser","official":true,"iso_639_1":"en"},
                        {"key":"trailer","site":"YouTube","type":"Trailer","name":"Clip","iso_639_1":"tr"}])",
            "trailer"},
        TrailerCase {"type 'Teasers' counts as a teaser",
                     R"([{"key":"t","site":"youtube","type":"Teasers","name":"x"}])", "t"},
        TrailerCase {"'official trailer' in any case scores before a plain 'trailer'",
                     R"([{"key":"plain","site":"YouTube","type":"Trailer","name":"Trailer","iso_639_1":"en"},
                        {"key":"official","site":"YouTube","type":"Trailer","name":"OFFICIAL Trailer 2","iso_639_1":"en"}])",
                     "official"},
        TrailerCase {"equal scores keep TMDB's order",
                     R"([{"key":"first","site":"YouTube","type":"Trailer","name":"Trailer A","iso_639_1":"en"},
                        {"key":"second","site":"YouTube","type":"Trailer","name":"Trailer B","iso_639_1":"en"}])",
                     "first"},
        TrailerCase {"Turkish and German, none official: the German one (not Turkish)",
                     R"([{"key":"tr","site":"YouTube","type":"Trailer","name":"Fragman","iso_639_1":"tr"},
                        {"key":"de","site":"YouTube","type":"Trailer","name":"Vorschau","iso_639_1":"de"}])",
                     "de"},
        TrailerCase {"all Turkish: the one with the lowest score",
                     R"([{"key":"clip","site":"YouTube","type":"Trailer","name":"Fragman","iso_639_1":"tr"},
                        {"key":"teaserName","site":"YouTube","type":"Trailer","name":"Teaser","iso_639_1":"tr"}])",
                     "teaserName"},
        TrailerCase {
            "' EN ' counts as English and beats an official German trailer",
            R"([{"key":"de","site":"YouTube","type":"Trailer","name":"Official Trailer","official":true,"iso_639_1":"de"},
                        {"key":"en","site":"YouTube","type":"Trailer","name":"Clip","iso_639_1":" EN "}])",
            "en"},
        TrailerCase {"a missing language is unknown and preferred to German",
                     R"([{"key":"de","site":"YouTube","type":"Trailer","name":"Clip","iso_639_1":"de"},
                        {"key":"none","site":"YouTube","type":"Trailer","name":"Clip"}])",
                     "none"},
        TrailerCase {"English and official is preferred to English only",
                     R"([{"key":"en","site":"YouTube","type":"Trailer","name":"Clip","iso_639_1":"en"},
                        {"key":"enOfficial","site":"YouTube","type":"Trailer","name":"Clip","official":true,"iso_639_1":"en"}])",
                     "enOfficial"},
        TrailerCase {"among non-Turkish languages an official one is preferred",
                     R"([{"key":"de","site":"YouTube","type":"Trailer","name":"Clip","iso_639_1":"de"},
                        {"key":"frOfficial","site":"YouTube","type":"Trailer","name":"Clip","official":true,"iso_639_1":"fr"}])",
                     "frOfficial"},
        TrailerCase {
            "'official' as text is not the flag",
            R"([{"key":"textFlag","site":"YouTube","type":"Trailer","name":"Clip","official":"true","iso_639_1":"de"},
                        {"key":"realFlag","site":"YouTube","type":"Trailer","name":"Clip","official":true,"iso_639_1":"de"}])",
            "realFlag"}),
    [](const ::testing::TestParamInfo<TrailerCase> &info) { return "case" + std::to_string(info.index); });

} // namespace
