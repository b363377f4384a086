/*
 * Checks how mergeApiCastRowsWithTmdbCast puts TMDB pictures into backend cast rows. The backend
 * rows fix the order, names and ids, and a matching TMDB entry supplies the picture. Where results
 * are compared as dumped text, key order is checked along with the values.
 */
#include "utils/cast_list_merge.h"

#include <gtest/gtest.h>

namespace {
Json J(const char *text)
{
    return Json::parse(text);
}
} // namespace

TEST(CastMerge, PicturesComeFromTheMatchingTmdbEntry)
{
    const Json api = J(R"([
        {"name":"  ahmet   YILMAZ ","id":1,"profile_path":"/own1.jpg","character":"Mehmet"},
        {"name":"Ayşe Kaya","id":null,"profile_path":"/own2.jpg"},
        {"name":"Can","id":"c3"},
        {"name":"","id":4,"profile_path":"/own4.jpg"},
        {"name":"Deniz","profile_path":"/own5.jpg"},
        {"name":"Mehmet","id":6},
        {"id":7},
        {"name":"Ece\u00a0Su","id":8}
    ])");
    // Names match without regard to case or runs of white space, a no-break space included, but a
    // dotless i stays a different letter. When two entries match, the later wins, hence
    // "/late.jpg". An entry is matched by its character only when it has no name, so "Can" finds a
    // picture and "Mehmet" does not.
    const Json tmdb = J(R"([
        {"name":"Ahmet Yılmaz","profile_path":"/wrong-letter.jpg"},
        {"name":"Ahmet\tYILMAZ","profile_path":"/early.jpg","id":900},
        {"name":"ahmet yilmaz","profile_path":"/late.jpg","id":901},
        {"name":"Ayşe Kaya","profile_path":null,"image":"/img2.jpg"},
        {"character":"Can","profile_path":"/char3.jpg"},
        {"name":null,"character":"","profile_path":"/empty.jpg"},
        {"name":"Deniz","profile_path":null,"image":null},
        {"name":"Other","character":"Mehmet","profile_path":"/by-character.jpg"},
        {"name":"Ece Su","profile_path":"/nbsp.jpg"},
        {"name":"Unused","profile_path":"/unused.jpg"},
        "not a map"
    ])");
    const Json apiBefore = api, tmdbBefore = tmdb;
    // Without a TMDB picture the row keeps its own, as for Deniz, or gets null. A null id is left
    // out.
    const Json merged = mergeApiCastRowsWithTmdbCast(api, tmdb);
    EXPECT_EQ(merged.dump(), J(R"([
        {"name":"  ahmet   YILMAZ ","profile_path":"/late.jpg","id":1},
        {"name":"Ayşe Kaya","profile_path":"/img2.jpg"},
        {"name":"Can","profile_path":"/char3.jpg","id":"c3"},
        {"name":"","profile_path":"/own4.jpg","id":4},
        {"name":"Deniz","profile_path":"/own5.jpg"},
        {"name":"Mehmet","profile_path":null,"id":6},
        {"name":"","profile_path":null,"id":7},
        {"name":"Ece\u00a0Su","profile_path":"/nbsp.jpg","id":8}
    ])")
                                 .dump());
    EXPECT_EQ(api, apiBefore);
    EXPECT_EQ(tmdb, tmdbBefore);
}

TEST(CastMerge, EmptyAndOddInputs)
{
    EXPECT_TRUE(mergeApiCastRowsWithTmdbCast(J("[]"), J(R"([{"name":"A","profile_path":"/a.jpg"}])")).empty());
    // A null cast counts as no entries, and the picture key is still written.
    EXPECT_EQ(mergeApiCastRowsWithTmdbCast(J(R"([{"name":"A"}])"), J("null")).dump(),
              R"([{"name":"A","profile_path":null}])");
    // a backend row that is not a map counts as an empty one; a non-text name uses its text form
    EXPECT_EQ(mergeApiCastRowsWithTmdbCast(J(R"([5,{"name":42}])"), J(R"([{"name":"42","image":"/n.jpg"}])")).dump(),
              R"([{"name":"","profile_path":null},{"name":"42","profile_path":"/n.jpg"}])");
    // the vector form agrees
    const std::vector<Json> rows {J(R"({"name":"B","id":2})")};
    const std::vector<Json> cast {J(R"({"name":"b","profile_path":"/b.jpg","id":99})")};
    // The id stays 2 from the backend row, not 99 from the TMDB entry.
    const std::vector<Json> merged = mergeApiCastRowsWithTmdbCast(rows, cast);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].dump(), R"({"name":"B","profile_path":"/b.jpg","id":2})");
}
