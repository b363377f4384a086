/*
 * Pins the text and JSON behaviour of a download record. Byte counts, speeds and statuses are
 * turned into display text, and the reader is tried from three sides: members that may be missing,
 * members whose type must match, and times with or without a zone. The last tests write a record,
 * read it back through its dumped text, and copy it with changes. The JSON tests start from one
 * minimal record and alter single members of it. Some expectations depend on the local time zone
 * of the process.
 */
#include "models/download_item.h"

#include <gtest/gtest.h>

namespace {

Json parse(const char *text)
{
    return Json::parse(text);
}

const char *kMinimal = R"({"id":"movie_1","title":"T","url":"http://h/v","contentType":"movie",)"
                       R"("savePath":"/d/T.mp4","startTime":"2025-03-05T14:07:00.000"})";

} // namespace

TEST(DownloadItem, FormatBytesTable)
{
    // The unit is chosen before rounding: 1048575 is below 1 MB, so it is divided by 1024 to
    // 1023.999 and shows as "1024.0 KB", not "1.0 MB". Zero and negative counts give "0 B" without
    // a decimal.
    struct Case {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0 B"},
        {1, "1.0 B"},
        {1023, "1023.0 B"},
        {1024, "1.0 KB"},
        {1280, "1.3 KB"}, // an exact half rounds up
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {qint64(1) << 30, "1.0 GB"},
        {qint64(1) << 40, "1.0 TB"},
        {qint64(1) << 50, "1024.0 TB"}, // past the table: stays in TB
        {-5, "0 B"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DownloadItem::_formatBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(DownloadItem, GettersSpeedAndProgress)
{
    // Only the three numbers that the getters compute from vary; the rest is fixed filler.
    auto item = [](qint64 total, qint64 done, double speed) {
        return DownloadItem("movie_1", "T", "u", "", "movie", {}, {}, "/d/T.mp4", total, {}, done,
                            DownloadStatus::downloading, speed);
    };
    EXPECT_EQ(item(0, 0, 1536.9).formattedSpeed(), "1.5 KB/s");
    EXPECT_EQ(item(0, 0, 0.0).formattedSpeed(), "0 B/s");
    // The fraction of a byte is dropped before formatting: 0.9 becomes 0, while rounding to 1
    // would show "1.0 B/s".
    EXPECT_EQ(item(0, 0, 0.9).formattedSpeed(), "0 B/s");
    // An unknown total of 0 must give 0, since dividing 0 by 0 would yield NaN.
    EXPECT_DOUBLE_EQ(item(0, 0, 0).progress(), 0.0);
    EXPECT_DOUBLE_EQ(item(200, 50, 0).progress(), 25.0);
    // Progress is not capped: 300 of 200 bytes reads as 150, so a caller that needs at most 100
    // has to limit it.
    EXPECT_DOUBLE_EQ(item(200, 300, 0).progress(), 150.0);
    EXPECT_EQ(item(2048, 1024, 0).formattedTotalSize(), "2.0 KB");
    EXPECT_EQ(item(2048, 1024, 0).formattedDownloadedSize(), "1.0 KB");
    EXPECT_EQ(downloadStatusText(DownloadStatus::paused), "DownloadStatus.paused");
}

TEST(DownloadItem, StatusReaderIsLenient)
{
    // Only the text after the last dot counts, and its case matters. Other words, an empty string
    // and values that are no strings all fall back to pending instead of raising.
    struct Case {
        const char *json;
        DownloadStatus status;
    } cases[] = {
        {R"("completed")", DownloadStatus::completed},
        {R"("DownloadStatus.completed")", DownloadStatus::completed},
        {R"("x.y.cancelled")", DownloadStatus::cancelled},
        {R"("Completed")", DownloadStatus::pending},
        {"3", DownloadStatus::pending},
        {"true", DownloadStatus::pending},
        {R"("")", DownloadStatus::pending},
        {"null", DownloadStatus::pending},
    };
    for (const auto &c : cases) {
        Json v = Json::parse(c.json);
        EXPECT_EQ(DownloadItem::_downloadStatusFromJson(&v), c.status) << c.json;
    }
    // A null pointer stands for an absent member and also reads as pending.
    EXPECT_EQ(DownloadItem::_downloadStatusFromJson(nullptr), DownloadStatus::pending);
}

TEST(DownloadItem, ReadsMissingOptionalMembersAsDefaults)
{
    DownloadItem d = DownloadItem::fromJson(parse(kMinimal));
    EXPECT_EQ(d.posterUrl(), "");
    EXPECT_EQ(d.totalSize(), 0);
    EXPECT_EQ(d.downloadedSize(), 0);
    EXPECT_EQ(d.status(), DownloadStatus::pending);
    EXPECT_EQ(d.speed(), 0.0);
    EXPECT_FALSE(d.endTime());
    EXPECT_FALSE(d.errorMessage());
    EXPECT_FALSE(d.episodeNumber());
    // A time without a zone is taken as local time.
    EXPECT_EQ(d.startTime().value, QDateTime(QDate(2025, 3, 5), QTime(14, 7), Qt::LocalTime));
}

TEST(DownloadItem, SizesAreTruncatedNumbersAndStrictOtherwise)
{
    Json j = parse(kMinimal);
    j["totalSize"] = 2.0e9;
    // Truncation gives 12 here, where rounding would give 13.
    j["downloadedSize"] = 12.7;
    DownloadItem d = DownloadItem::fromJson(j);
    EXPECT_EQ(d.totalSize(), 2000000000);
    EXPECT_EQ(d.downloadedSize(), 12);
    j["totalSize"] = 9007199254740993LL; // beyond a double's exact range: kept exactly
    // This is 2^53 + 1; a detour through a double would return 9007199254740992.
    EXPECT_EQ(DownloadItem::fromJson(j).totalSize(), 9007199254740993LL);

    // Each of these raises.
    std::vector<std::pair<const char *, Json>> bad = {
        {"totalSize", "12"},        {"id", nullptr},  {"title", 5},
        {"savePath", Json()},       {"posterUrl", 1}, {"episodeNumber", 3},
        {"startTime", "yesterday"}, {"endTime", 17},  {"errorMessage", false},
        {"speed", "fast"},
    };
    for (const auto &[key, value] : bad) {
        // A fresh record for each pair keeps exactly one member wrong, so an earlier bad value
        // cannot cause the later exceptions.
        Json broken = parse(kMinimal);
        broken[key] = value;
        EXPECT_THROW(DownloadItem::fromJson(broken), DownloadRecordError) << key;
    }
    // Unlike posterUrl, url has no default, so its absence raises.
    Json missing = parse(kMinimal);
    missing.erase("url");
    EXPECT_THROW(DownloadItem::fromJson(missing), DownloadRecordError);
}

TEST(DownloadItem, ZonedTimesReadAsTheSameInstant)
{
    Json j = parse(kMinimal);
    j["startTime"] = "2025-03-05T11:07:00.123456Z";
    DownloadItem d = DownloadItem::fromJson(j);
    // QDateTime holds milliseconds only, so .123456 is split into 123 ms there and 456 in
    // extraMicros.
    EXPECT_EQ(d.startTime().value.toMSecsSinceEpoch(),
              QDateTime(QDate(2025, 3, 5), QTime(11, 7, 0, 123), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(d.startTime().extraMicros, 456);
    // Written back as local time without a zone.
    EXPECT_EQ(d.toJson()["startTime"], "2025-03-05T14:07:00.123456");
}

TEST(DownloadItem, WriteThenReadKeepsEveryField)
{
    IsoDateTime start {QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6), Qt::LocalTime), 789};
    IsoDateTime end {QDateTime(QDate(2025, 1, 2), QTime(4, 0, 0, 0), Qt::LocalTime), 0};
    DownloadItem a("series_1735779845006", "Dizi: Şölen", "https://h/v.mkv", "https://h/p.jpg", "series",
                   QStringLiteral("3"), QStringLiteral("1"), "/d/Dizi__Śln_Bölüm_3.mkv", 1000, start, 400,
                   DownloadStatus::failed, 1536.0, end, QStringLiteral("Exception: x"));
    const Json j = a.toJson();
    // Member order is the field order; a whole speed keeps its fraction.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> {"id", "title", "url", "posterUrl", "contentType", "episodeNumber",
                                               "seasonNumber", "savePath", "totalSize", "downloadedSize", "status",
                                               "speed", "startTime", "endTime", "errorMessage"}));
    EXPECT_NE(j.dump().find("\"speed\":1536.0"), std::string::npos);
    // Going through the dumped text also covers number formats and the non-ASCII title and path.
    DownloadItem b = DownloadItem::fromJson(Json::parse(j.dump()));
    EXPECT_EQ(b.toJson(), j);
    EXPECT_EQ(b.startTime().value, start.value);
    EXPECT_EQ(b.startTime().extraMicros, 789);
    EXPECT_EQ(b.status(), DownloadStatus::failed);
    EXPECT_EQ(b.errorMessage(), "Exception: x");
}

TEST(DownloadItem, CopyCarriesEndAndErrorOnlyWhenGiven)
{
    DownloadItem a("movie_1", "T", "u", "", "movie", {}, {}, "/d/T.mp4", 10, {}, 0, DownloadStatus::failed, 0.0,
                   IsoDateTime {QDateTime::currentDateTime(), 0}, QStringLiteral("boom"));
    // The end time and error text are cleared unless passed, so a failed record that is paused
    // sheds its old outcome. Other members, such as totalSize, carry over.
    DownloadItem b = a.copyWith({.status = DownloadStatus::paused});
    EXPECT_EQ(b.status(), DownloadStatus::paused);
    EXPECT_FALSE(b.endTime());
    EXPECT_FALSE(b.errorMessage());
    EXPECT_EQ(b.totalSize(), 10);
}
