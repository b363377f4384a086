// Reading catalogue rows into Content records, against the bare JSON parse of the same text, in the
// same run. The headline (last line) is what a client pays for an answer, text -> records with the
// parse included, against the bare parse; the records alone are printed above it.
#include "bench_stats.h"
#include "models/content.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Rows differ by index so that one text holds several shapes of the same field; the content
// depends on nothing but `rows`, so equal counts give equal text.
std::string catalogueText(int rows)
{
    Json list = Json::array();
    for (int i = 0; i < rows; ++i) {
        Json row = Json::object();
        row["id"] = i + 1;
        row["title"] = "Başlık " + std::to_string(i);
        row["description"] = "Uzun bir özet metni, birkaç cümle: " + std::string(120, 'x');
        row["poster_path"] = "/poster" + std::to_string(i) + ".jpg";
        row["backdrop_url"] = "https://img.test/t/p/w780/b" + std::to_string(i) + ".jpg";
        // Cycles from 5.0 to 9.9 every 50 rows: row 57 gets 5.0 + 7 / 10 = 5.7.
        row["rating"] = 5.0 + (i % 50) / 10.0;
        // Odd rows carry one comma-separated string, even rows an array of objects. The explicit
        // Json gives both arms of the conditional the same type.
        row["genres"] = i % 2 ? Json("Dram, Komedi")
                              : Json::array({{{"id", 1}, {"name", "Aksiyon"}}, {{"id", 2}, {"name", "Gerilim"}}});
        row["release_date"] = i % 3 ? "2021-09-30" : "2024-03-05T18:30:00.000Z";
        row["type"] = "movie";
        row["views"] = std::to_string(i * 7);
        // Rows 0, 4, 8 and so on get an empty string instead of an address.
        row["video_url"] = i % 4 ? Json("https://v.test/" + std::to_string(i) + ".mp4") : Json("");
        row["videos"] = Json::array({{{"id", 1}, {"link", "https://v.test/a.mp4"}, {"hd", 1}},
                                     {{"id", 2}, {"link", "https://v.test/b.mp4"}, {"hd", 0}}});
        row["trailer_url"] = nullptr;
        row["duration"] = 120;
        row["tmdb_id"] = 1000 + i;
        row["casts"] = Json::array({{{"name", "Ahmet"}, {"id", 1}}, {{"character", "Rol"}}});
        row["isTopTen"] = i < 10;
        row["isNewRelease"] = false;
        row["hasNewEpisodes"] = nullptr;
        list.push_back(std::move(row));
    }
    return list.dump();
}

// Keeps the fastest pass, since interference from the rest of the system mostly adds time. With
// `repeats` at 0 it would return the 1e300 start value.
template<typename F> double bestMs(int repeats, F &&f)
{
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // --short: fewer rows, one pass each.
    const bool quick = benchShort(argc, argv);
    const int kRows = quick ? 1000 : 10000;
    const int repeats = quick ? 1 : 7;
    const std::string text = catalogueText(kRows);
    const Json parsed = Json::parse(text);

    // Each timed lambda adds its row count here and the exit code reads it, so the compiler cannot
    // discard the work as unused.
    std::size_t sink = 0;
    // The const reference also binds to the temporary of a fresh parse, which is destroyed after
    // the call but still inside the timed pass. Freeing `records` is timed too.
    auto toRecords = [&](const Json &rows) {
        std::vector<Content> records;
        records.reserve(rows.size());
        for (const Json &row : rows)
            records.push_back(Content::fromJson(row, QStringLiteral("movie")));
        sink += records.size();
    };
    const double parseMs = bestMs(repeats, [&] { sink += Json::parse(text).size(); });
    const double recordsMs = bestMs(repeats, [&] { toRecords(parsed); });
    const double textToRecordsMs = bestMs(repeats, [&] { toRecords(Json::parse(text)); });
    std::printf("content_read: %d rows, %zu bytes\n", kRows, text.size());
    std::printf("  parse                     %8.2f ms\n", parseMs);
    std::printf("  records from parsed rows  %8.2f ms (ratio to parse %.2f)\n", recordsMs, recordsMs / parseMs);
    std::printf("  text -> records           %8.2f ms\n", textToRecordsMs);
    std::printf("text -> records / bare parse: %.2f (%.2f ms vs %.2f ms; aim: at most 2.00)\n",
                textToRecordsMs / parseMs, textToRecordsMs, parseMs);
    // The full mode sums 3 measurements x 7 passes x 10000 rows = 210000. The ratio does not
    // affect the exit code, even above the aim.
    return sink == 0 ? 1 : 0;
}
