/*
 * Checks which link is picked from a movie's API map, and how episode ids in a detail map are
 * evened out in place. Both parts feed in small JSON texts, many of them malformed, and expect odd
 * shapes to be skipped or left alone without an exception.
 */
#include "models/content.h"
#include "utils/normalize_detail_episode_keys.h"

#include <gtest/gtest.h>

namespace {
Json J(const char *text)
{
    return Json::parse(text);
}
} // namespace

TEST(MoviePlaybackLink, Choice)
{
    struct Case {
        const char *map;
        std::optional<QString> want;
    };
    const char *rows = R"([{"id":3,"link":"a"},{"id":9,"link":"b","hd":"1"},{"id":12,"link":"c"}])";
    // Kept in a named string because the first case stores its c_str() pointer, which must stay
    // valid through the loop.
    const std::string withHd = std::string(R"({"video_url":"  ","videos":)") + rows + "}";
    // Among rows with a usable link, HD rows go first and the highest id wins within the group.
    // true, 1 and "1" count as HD, the text "true" does not. An id that is missing or unreadable
    // ranks as 0, so it beats -1. Among the single-link keys null moves on to the next one,
    // whereas a blank text ends the search.
    const Case cases[] = {
        {withHd.c_str(), "b"}, // an HD row beats a higher id, and a blank video_url does not fall back
        {R"({"video_url":"","videoUrl":"x","videos":[{"id":3,"link":"a"},{"id":12,"link":"c"}]})", "c"},
        {R"({"videoUrl":12345})", "12345"},
        {R"({"video_url":null,"videoUrl":null,"video":"v","stream_url":"s"})", "v"},
        {R"({"stream_url":"s"})", "s"},
        {R"({"video_url":" https://v.test/a "})", " https://v.test/a "}, // returned untrimmed
        {R"({"video_url":"  "})", std::nullopt},
        {R"({"video_url":"","videos":[]})", std::nullopt},
        {R"({"videos":{"link":"a"}})", std::nullopt},
        {R"({"videos":[{"link":null},{"link":"   "},{"id":5},7,"x"]})", std::nullopt},
        {R"({"videos":[5,{"id":1,"link":"ok"}]})", "ok"},
        {R"({"videos":[{"id":1,"link":"a","hd":true},{"id":2,"link":"b","hd":1},{"id":3,"link":"c"}]})", "b"},
        {R"({"videos":[{"id":1,"link":"a","hd":"true"},{"id":2,"link":"b","hd":0}]})", "b"}, // no HD row
        {R"({"videos":[{"id":"15","link":"t"},{"id":12,"link":"c"}]})", "t"},                // text id parsed
        {R"({"videos":[{"id":"x","link":"t"},{"id":1,"link":"c"}]})", "c"},                  // unreadable: 0
        {R"({"videos":[{"id":2.5,"link":"r"},{"id":1,"link":"c"}]})", "c"},                  // a real id: 0
        {R"({"videos":[{"id":1,"link":77}]})", "77"},
        {R"({"videos":[{"id":-1,"link":"neg"},{"link":"none"}]})", "none"},
        {R"({})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        EXPECT_EQ(pickMoviePlaybackLinkFromApiMap(J(c.map)), c.want);
    }
}

TEST(NormalizeEpisodeKeys, EveryEpisodeGetsOneIdUnderBothKeys)
{
    // Covers id alone, both keys in conflict, neither key, a null episode_id and an entry that is
    // no object.
    Json detail = J(R"({"name":"Dizi","seasons":[
        {"season_number":1,"episodes":[{"id":7},{"episode_id":9,"id":7},{},{"episode_id":null,"id":4},"x"]},
        "not a season",
        {"season_number":2,"episodes":"none"},
        {"season_number":3}
    ]})");
    normalizeDetailSeasonEpisodeKeys(detail);
    const Json &episodes = detail["seasons"][0]["episodes"];
    EXPECT_EQ(episodes[0], J(R"({"id":7,"episode_id":7})"));
    // episode_id wins the conflict and overwrites id: 9 replaces 7.
    EXPECT_EQ(episodes[1], J(R"({"episode_id":9,"id":9})"));
    // Comparing the dumped text also fixes the key order and shows that both keys are added as
    // null.
    EXPECT_EQ(episodes[2].dump(), R"({"id":null,"episode_id":null})");
    EXPECT_EQ(episodes[3], J(R"({"episode_id":4,"id":4})"));
    EXPECT_EQ(episodes[4], "x");
    EXPECT_EQ(detail["seasons"][1], "not a season");
    EXPECT_EQ(detail["seasons"][2]["episodes"], "none");
    EXPECT_EQ(detail["name"], "Dizi");
}

TEST(NormalizeEpisodeKeys, LeavesOtherShapesAlone)
{
    for (const char *text : {R"({"seasons":{"episodes":[{"id":1}]}})", R"({"name":"x"})", R"([1])", "null"}) {
        Json detail = J(text);
        // A copy is needed because the call below changes its argument in place.
        const Json before = detail;
        normalizeDetailSeasonEpisodeKeys(detail);
        EXPECT_EQ(detail, before) << text;
    }
}
