// Content routes: lists, top tens, new episodes, discover, genres, details, filmography and search.
#include "backend.h"
#include "store.h"

#include <algorithm>
#include <set>
#include <vector>

namespace tb {

namespace {

// row() reads these by position, from 0 for t.id to 16 for t.created_at, so a column cannot be
// added, dropped or moved here without renumbering it there. Queries have to alias titles as t,
// and an extra column goes behind the list: /filmography reads its own at 17.
const char* kTitleColumns =
    "t.id, t.type, t.title, t.original_title, t.description, t.poster, t.backdrop, t.rating,"
    " t.release_date, t.year, t.views, t.duration, t.tmdb_id, t.trailer_key, t.video,"
    " t.is_new_release, t.created_at";

// Maps a path segment to the value in titles.type. Whatever is not movies or animes becomes
// series, so a new segment needs a line of its own.
std::string typeOfSegment(const std::string& segment) {
  if (segment == "movies") return "movie";
  if (segment == "animes") return "anime";
  return "series";
}

// Reads a positive whole-number query value; answers 400 when it is there but unreadable.
std::optional<int64_t> numberParam(const httplib::Request& req, httplib::Response& res, const char* key,
                                   int64_t fallback, int64_t lo, int64_t hi) {
  if (!req.has_param(key)) return fallback;
  std::string v = req.get_param_value(key);
  // Nine digits at most, so std::stoll below cannot overflow. A minus sign, a space or a decimal
  // point fails the digit test.
  if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) {
    Backend::sendError(res, 400, std::string("Geçersiz sorgu değeri: ") + key, "", {{"code", "bad_query"}});
    // The 400 has been sent by now, so a caller that gets nullopt must return without writing an
    // answer.
    return std::nullopt;
  }
  // Numbers outside the bounds are pulled in, not refused: with bounds 1 and 100, limit=500
  // becomes 100 and limit=0 becomes 1.
  return std::clamp<int64_t>(std::stoll(v), lo, hi);
}

// Builds the JSON for one request. The routes create it after taking the store's mutex and the
// class takes no lock itself, so it must not be kept beyond that lock. Its top-ten cache lives as
// long as the object, which means a change in views shows on the next request.
class Catalogue {
 public:
  explicit Catalogue(Backend& b) : b_(b), s_(b.store()) {}

  // Builds the answer row of the title that `st` (selected with kTitleColumns) is on.
  Json row(Stmt& st, bool withCast = true) {
    // The helpers called below run their own statements on the same handle while `st` stays on its
    // row, so the caller can go on reading and stepping it afterwards.
    int64_t id = st.i64(0);
    std::string type = st.text(1);
    bool movie = type == "movie";
    Json r = Json::object();
    r["id"] = id;
    r["type"] = type;
    r["title"] = st.text(2);
    // Shows repeat the title under name, use original_name in place of original_title and repeat
    // the release date as first_air_date. /search fills in those keys for movies.
    if (!movie) r["name"] = st.text(2);
    r[movie ? "original_title" : "original_name"] = st.text(3);
    r["description"] = st.text(4);
    r["overview"] = st.text(4);
    r["poster_url"] = b_.mediaUrl(st.text(5));
    r["backdrop_url"] = b_.mediaUrl(st.text(6));
    r["rating"] = st.dbl(7);
    r["vote_average"] = st.dbl(7);
    r["genres"] = genres(id);
    r["release_date"] = st.text(8);
    if (!movie) r["first_air_date"] = st.text(8);
    r["year"] = st.i64(9);
    r["views"] = st.i64(10);
    // NULL columns become JSON null, so a client can tell an unknown duration from 0.
    r["duration"] = st.isNull(11) ? Json(nullptr) : Json(st.i64(11));
    r["tmdb_id"] = st.isNull(12) ? Json(nullptr) : Json(st.i64(12));
    r["trailer_url"] = st.isNull(13) ? Json(nullptr) : Json("https://www.youtube.com/watch?v=" + st.text(13));
    if (movie) {
      r["video_url"] = st.isNull(14) ? Json(nullptr) : Json(b_.mediaUrl(st.text(14)));
    } else {
      // Here both are counts. The details route later overwrites seasons with the full list and
      // leaves episodes as the number.
      auto [seasons, episodes] = counts(id);
      r["seasons"] = seasons;
      r["episodes"] = episodes;
    }
    if (withCast) r["casts"] = cast(id);
    r["isTopTen"] = topTen(type).count(id) > 0;
    r["isNewRelease"] = st.i64(15) != 0;
    // The && spares movies the episode query.
    r["hasNewEpisodes"] = !movie && hasNewEpisodes(id);
    r["created_at"] = st.text(16);
    return r;
  }

  // The order is the position stored for the title in tg.pos, not the genre's name.
  Json genres(int64_t id) {
    Stmt st(s_.handle(),
            "SELECT g.id, g.name FROM title_genres tg JOIN genres g ON g.id = tg.genre_id"
            " WHERE tg.title_id = ? ORDER BY tg.pos");
    st.bind(1, id);
    Json out = Json::array();
    while (st.step()) out.push_back(Json{{"id", st.i64(0)}, {"name", st.text(1)}});
    return out;
  }

  // c.pos is selected for the check in the loop and is not sent. That check tests the stored
  // position, not the number of rows read, so a gap in the positions does not move the exception
  // to another credit.
  Json cast(int64_t id) {
    Stmt st(s_.handle(),
            "SELECT p.id, p.name, c.character, p.profile, c.pos FROM title_cast c JOIN people p"
            " ON p.id = c.person_id WHERE c.title_id = ? ORDER BY c.pos");
    st.bind(1, id);
    Json out = Json::array();
    while (st.step()) {
      // The third credit of every title is listed without a cast id and without a picture, as
      // the real catalogue does for guests: the client finds the person by name and the
      // picture through TMDB.
      if (st.i64(4) == 2) {
        out.push_back(Json{{"name", st.text(1)}, {"character", st.text(2)}, {"profile_path", nullptr}});
        continue;
      }
      out.push_back(Json{
          {"id", st.i64(0)}, {"name", st.text(1)}, {"character", st.text(2)}, {"profile_path", st.text(3)}});
    }
    return out;
  }

  // ?1 appears in both subqueries, so one bind fills both. The outer SELECT has no FROM and yields
  // exactly one row, with zeros for an unknown title, which is why the result of step() is not
  // checked.
  std::pair<int64_t, int64_t> counts(int64_t id) {
    Stmt st(s_.handle(),
            "SELECT (SELECT COUNT(*) FROM seasons WHERE title_id = ?1),"
            " (SELECT COUNT(*) FROM episodes WHERE title_id = ?1)");
    st.bind(1, id);
    st.step();
    return {st.i64(0), st.i64(1)};
  }

  // True when an episode's video changed in the last 7 days: 7 * 86400 is 604800 seconds, taken
  // off the current time in seconds. The comparison happens in SQL, so video_updated_at has to be
  // stored in the format that sqlUtc returns.
  bool hasNewEpisodes(int64_t id) {
    Stmt st(s_.handle(), "SELECT COUNT(*) FROM episodes WHERE title_id = ? AND video_updated_at >= ?");
    st.bind(1, id).bind(2, sqlUtc(nowMs() / 1000 - 7 * 86400));
    st.step();
    return st.i64(0) > 0;
  }

  // Queries once per type and keeps the ids, since row() asks again for each title of a list. The
  // ordering is that of the /top10 routes, views first and then id, so isTopTen and that list
  // agree on ties. The returned reference stays valid when other types are added, because std::map
  // does not move its elements.
  std::set<int64_t>& topTen(const std::string& type) {
    auto it = top_.find(type);
    if (it != top_.end()) return it->second;
    Stmt st(s_.handle(), "SELECT id FROM titles WHERE type = ? ORDER BY views DESC, id LIMIT 10");
    st.bind(1, type);
    std::set<int64_t> ids;
    while (st.step()) ids.insert(st.i64(0));
    return top_[type] = ids;
  }

  // whereOrder is pasted into the SQL, so it must be fixed text with placeholders. Request values
  // go in through `bind`, which runs before the first step.
  Json rows(const std::string& whereOrder, const std::function<void(Stmt&)>& bind) {
    Stmt st(s_.handle(), std::string("SELECT ") + kTitleColumns + " FROM titles t " + whereOrder);
    bind(st);
    Json out = Json::array();
    while (st.step()) out.push_back(row(st));
    return out;
  }

  // With an episodeId the lookup uses that alone and titleId plays no part. Without one, the IS
  // NULL test keeps episode videos out of the title's own list. Either query has a single
  // placeholder, so one bind serves both.
  Json videos(int64_t titleId, std::optional<int64_t> episodeId, bool anime) {
    Stmt st(s_.handle(), episodeId
                             ? "SELECT id, link, hd FROM videos WHERE episode_id = ? ORDER BY id"
                             : "SELECT id, link, hd FROM videos WHERE title_id = ? AND episode_id IS NULL"
                               " ORDER BY id");
    st.bind(1, episodeId ? *episodeId : titleId);
    Json out = Json::array();
    while (st.step()) {
      Json v{{"id", st.i64(0)}, {"link", b_.mediaUrl(st.text(1))}, {"hd", st.i64(2)}};
      if (anime && episodeId) v["anime_episode_id"] = *episodeId;
      out.push_back(v);
    }
    return out;
  }

  // Nests three levels: one statement for the seasons, one per season for its episodes and one per
  // episode through videos(). The number of queries grows with the episodes, so this suits the
  // details of one title and not a list.
  Json seasons(int64_t titleId, bool anime) {
    Json out = Json::array();
    Stmt ss(s_.handle(),
            "SELECT id, season_number, name FROM seasons WHERE title_id = ? ORDER BY season_number");
    ss.bind(1, titleId);
    while (ss.step()) {
      int64_t seasonId = ss.i64(0);
      Json episodes = Json::array();
      Stmt es(s_.handle(),
              "SELECT id, episode_number, name, overview, still, video_updated_at FROM episodes"
              " WHERE season_id = ? ORDER BY episode_number");
      es.bind(1, seasonId);
      while (es.step()) {
        int64_t eid = es.i64(0);
        std::string still = b_.mediaUrl(es.text(4));
        // Id, name and still each go out under two keys with the same value, so a change to one of
        // a pair belongs in the other as well.
        episodes.push_back(Json{{"id", eid},
                                {"episode_id", eid},
                                {"name", es.text(2)},
                                {"episode_name", es.text(2)},
                                {"overview", es.text(3)},
                                {"episode_number", es.i64(1)},
                                {"season_number", ss.i64(1)},
                                {"still_path", still},
                                {"episode_still_path", still},
                                {"video_updated_at", es.text(5)},
                                {"videos", videos(titleId, eid, anime)}});
      }
      // episode_count is the length of the list just built, so the two cannot disagree. A season
      // without episodes is still listed, with 0 and an empty array.
      out.push_back(Json{{"id", seasonId},
                         {"name", ss.text(2)},
                         {"season_number", ss.i64(1)},
                         {"episode_count", episodes.size()},
                         {"episodes", episodes}});
    }
    return out;
  }

  // New-episode rows, newest first; `type` empty for all shows.
  Json latestEpisodes(const std::string& type, int64_t page, int64_t limit) {
    // The placeholders are numbered, so leaving out ?1 for an empty type does not shift ?2 and ?3,
    // and their binds stay the same.
    std::string sql =
        "SELECT e.id, e.title_id, t.title, t.poster, e.season_number, e.episode_number, e.name,"
        " e.still, e.video_updated_at, t.type FROM episodes e JOIN titles t ON t.id = e.title_id";
    if (!type.empty()) sql += " WHERE t.type = ?1";
    // e.id settles equal times. Without it, rows with the same time could repeat or go missing
    // between pages.
    sql += " ORDER BY e.video_updated_at DESC, e.id DESC LIMIT ?2 OFFSET ?3";
    Stmt st(s_.handle(), sql);
    if (!type.empty()) st.bind(1, type);
    // Page 3 with limit 20 skips 40 rows.
    st.bind(2, limit).bind(3, (page - 1) * limit);
    Json out = Json::array();
    while (st.step()) {
      bool anime = st.text(9) == "anime";
      Json r = Json::object();
      r["id"] = st.i64(0);
      r["episode_id"] = st.i64(0);
      if (anime) r["anime_episode_id"] = st.i64(0);
      // Any type other than anime gets the series keys.
      r[anime ? "anime_id" : "series_id"] = st.i64(1);
      r[anime ? "anime_name" : "series_name"] = st.text(2);
      r["poster_path"] = b_.mediaUrl(st.text(3));
      r["season_number"] = st.i64(4);
      r["episode_number"] = st.i64(5);
      r["episode_name"] = st.text(6);
      r["episode_still_path"] = b_.mediaUrl(st.text(7));
      r["video_updated_at"] = st.text(8);
      r["type"] = st.text(9);
      out.push_back(r);
    }
    return out;
  }

  Backend& b_;
  Store& s_;
  // Title type to the ids of its ten most viewed titles, filled on demand by topTen().
  std::map<std::string, std::set<int64_t>> top_;
};

// A search hit with just enough to sort, page and suggest. Posters and full rows are fetched later
// by id.
struct Match {
  int64_t id;
  std::string type;
  std::string title;
  int rank;  // 0: starts with the query, 1: contains it
  int64_t views;
};

// Reads the whole titles table, because matching works on text folded by foldForSearch, which runs
// here and not in SQL. An empty type accepts all types. A query that folds to nothing returns no
// hits, since an empty string would otherwise count as the start of every title.
std::vector<Match> findTitles(Store& s, const std::string& query, const std::string& type) {
  std::string q = foldForSearch(query);
  std::vector<Match> out;
  if (q.empty()) return out;
  Stmt st(s.handle(), "SELECT id, type, title, original_title, views FROM titles");
  while (st.step()) {
    if (!type.empty() && st.text(1) != type) continue;
    std::string a = foldForSearch(st.text(2)), o = foldForSearch(st.text(3));
    int rank;
    // rfind with position 0 can match at the start alone, which makes it a prefix test that does
    // not search the rest of the title.
    if (a.rfind(q, 0) == 0 || o.rfind(q, 0) == 0)
      rank = 0;
    else if (a.find(q) != std::string::npos || o.find(q) != std::string::npos)
      rank = 1;
    else
      continue;
    out.push_back({st.i64(0), st.text(1), st.text(2), rank, st.i64(4)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Match& x, const Match& y) {
    // Rank outweighs views: a title that starts with the query and has 5 views comes before one
    // that merely contains it and has 900. The stable sort leaves full ties in the order they were
    // read.
    return x.rank != y.rank ? x.rank < y.rank : x.views > y.views;
  });
  return out;
}

std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  // Once b is found there is a character that is not blank, so find_last_not_of cannot return npos
  // here.
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

// Registers handlers that run later and hold b or s by reference, so the Backend must outlive
// them. In the loop, type is captured by value because it ends with each pass. Handlers with query
// parameters check them before taking the store's mutex, so a bad request is answered without
// waiting for the database.
void registerCatalogueRoutes(Backend& b) {
  Store& s = b.store();

  for (std::string seg : {"movies", "series", "animes"}) {
    std::string type = typeOfSegment(seg);

    b.signedGet("/" + seg, [&b, &s, type](const httplib::Request& req, httplib::Response& res) {
      auto page = numberParam(req, res, "page", 1, 1, 100000);
      if (!page) return;
      auto limit = numberParam(req, res, "limit", 20, 1, 100);
      if (!limit) return;
      std::lock_guard lock(s.mutex());
      Catalogue c(b);
      Backend::sendJson(
          res, 200,
          c.rows("WHERE t.type = ?1 ORDER BY t.created_at DESC, t.id DESC LIMIT ?2 OFFSET ?3",
                 [&](Stmt& st) { st.bind(1, type).bind(2, *limit).bind(3, (*page - 1) * *limit); }));
    });

    b.signedGet("/" + seg + "/top10", [&b, &s, type](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(s.mutex());
      Catalogue c(b);
      Backend::sendJson(res, 200,
                        c.rows("WHERE t.type = ?1 ORDER BY t.views DESC, t.id LIMIT 10",
                               [&](Stmt& st) { st.bind(1, type); }));
    });

    b.signedGet("/" + seg + "/discover", [&b, &s, type](const httplib::Request& req, httplib::Response& res) {
      auto page = numberParam(req, res, "page", 1, 1, 100000);
      if (!page) return;
      auto limit = numberParam(req, res, "limit", 100, 1, 100);
      if (!limit) return;
      std::string genre = trimmed(req.get_param_value("genre"));
      std::string year = trimmed(req.get_param_value("year"));
      std::string sort = req.get_param_value("sort");
      // sort picks among fixed clauses, so the request's text does not become SQL. An unknown
      // value keeps the newest first.
      std::string order = "t.created_at DESC";
      if (sort == "views")
        order = "t.views DESC";
      else if (sort == "vote_average" || sort == "rating")
        order = "t.rating DESC";
      else if (sort == "release_date")
        order = "t.release_date DESC";
      else if (sort == "title")
        order = "t.title COLLATE NOCASE ASC";
      // "Tümü", Turkish for all, means no filter, the same as leaving the parameter out.
      bool allGenres = genre.empty() || genre == "Tümü";
      bool anyYear = year.empty() || year == "Tümü";
      int64_t yearValue = 0;
      if (!anyYear) {
        // Exactly four digits, which also keeps std::stoll from throwing.
        if (year.size() != 4 || year.find_first_not_of("0123456789") != std::string::npos)
          return Backend::sendError(res, 400, "Geçersiz yıl.", "", {{"code", "bad_query"}});
        yearValue = std::stoll(year);
      }
      // The placeholders have fixed numbers: 1 type, 2 genre, 3 year, 4 limit, 5 offset. A filter
      // can therefore be absent without renumbering the rest. The conditions here and in the bind
      // callback must stay the same, because SQLite treats an unbound placeholder as NULL and the
      // comparison would then match no title.
      std::string where = "WHERE t.type = ?1";
      if (!allGenres)
        where +=
            " AND EXISTS (SELECT 1 FROM title_genres tg JOIN genres g ON g.id = tg.genre_id"
            " WHERE tg.title_id = t.id AND g.name = ?2)";
      if (!anyYear) where += " AND t.year = ?3";
      std::lock_guard lock(s.mutex());
      Catalogue c(b);
      Backend::sendJson(res, 200,
                        c.rows(where + " ORDER BY " + order + ", t.id LIMIT ?4 OFFSET ?5", [&](Stmt& st) {
                          st.bind(1, type);
                          if (!allGenres) st.bind(2, genre);
                          if (!anyYear) st.bind(3, yearValue);
                          st.bind(4, *limit).bind(5, (*page - 1) * *limit);
                        }));
    });

    b.signedGet("/genres/" + seg, [&s, type](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(s.mutex());
      // The join yields a genre once per title that has it, hence DISTINCT. A genre with no title
      // of this type is not listed.
      Stmt st(s.handle(),
              "SELECT DISTINCT g.id, g.name FROM genres g JOIN title_genres tg ON tg.genre_id = g.id"
              " JOIN titles t ON t.id = tg.title_id WHERE t.type = ? ORDER BY g.name");
      st.bind(1, type);
      Json out = Json::array();
      while (st.step()) out.push_back(Json{{"id", st.i64(0)}, {"name", st.text(1)}});
      Backend::sendJson(res, 200, out);
    });

    b.signedGet(
        "/" + seg + R"(/(\d{1,12}))", [&b, &s, type](const httplib::Request& req, httplib::Response& res) {
          // The route pattern allows 1 to 12 digits, so the value fits int64_t and std::stoll
          // cannot throw.
          int64_t id = std::stoll(req.matches[1]);
          std::lock_guard lock(s.mutex());
          Catalogue c(b);
          // The type has to match as well, so the id of a movie requested under /series gets the
          // 404.
          Stmt st(s.handle(),
                  std::string("SELECT ") + kTitleColumns + " FROM titles t WHERE t.id = ? AND t.type = ?");
          st.bind(1, id).bind(2, type);
          if (!st.step())
            return Backend::sendError(res, 404, "İçerik bulunamadı.", "", {{"code", "not_found"}});
          Json r = c.row(st);
          if (type == "movie") {
            r["videos"] = c.videos(id, std::nullopt, false);
          } else {
            auto [seasons, episodes] = c.counts(id);
            r["number_of_seasons"] = seasons;
            r["number_of_episodes"] = episodes;
            r["seasons"] = c.seasons(id, type == "anime");
          }
          Backend::sendJson(res, 200, r);
        });
  }

  // Makes the handler for one type, with an empty type for all shows. The inner lambda copies
  // type, as the argument is gone by the time a request comes in.
  auto latest = [&b, &s](const std::string& type) {
    return [&b, &s, type](const httplib::Request& req, httplib::Response& res) {
      auto page = numberParam(req, res, "page", 1, 1, 100000);
      if (!page) return;
      auto limit = numberParam(req, res, "limit", 20, 1, 100);
      if (!limit) return;
      std::lock_guard lock(s.mutex());
      Catalogue c(b);
      Backend::sendJson(res, 200, c.latestEpisodes(type, *page, *limit));
    };
  };
  b.signedGet("/latest-episodes", latest(""));
  b.signedGet("/series/latest-episodes", latest("series"));
  b.signedGet("/animes/latest-episodes", latest("anime"));

  b.signedGet("/filmography", [&b, &s](const httplib::Request& req, httplib::Response& res) {
    // Without cast_id the fallback 0 is looked up like any other id, which ends in the 404 below
    // unless such a person exists.
    auto castId = numberParam(req, res, "cast_id", 0, 0, 999999999999);
    if (!castId) return;
    std::lock_guard lock(s.mutex());
    Stmt p(s.handle(), "SELECT id, name, profile FROM people WHERE id = ?");
    p.bind(1, *castId);
    if (!p.step())
      return Backend::sendError(res, 404, "Oyuncu bulunamadı.", "",
                                {{"status", "error"}, {"code", "not_found"}});
    Catalogue c(b);
    Json out{{"status", "success"},
             {"cast", Json{{"id", p.i64(0)}, {"name", p.text(1)}, {"profile_path", p.text(2)}}}};
    // Pairs the key in the answer with the value in titles.type. Each group has its own query and
    // is sent even when it is empty, as an empty array.
    for (auto [key, type] : {std::pair{"movies", "movie"}, {"series", "series"}, {"animes", "anime"}}) {
      Stmt st(s.handle(), std::string("SELECT ") + kTitleColumns +
                              ", tc.character FROM titles t JOIN title_cast tc ON tc.title_id = t.id"
                              " WHERE tc.person_id = ? AND t.type = ? ORDER BY t.year DESC, t.id");
      st.bind(1, *castId).bind(2, type);
      Json list = Json::array();
      while (st.step()) {
        // Passing false leaves out casts and spares a cast query per title.
        Json r = c.row(st, false);
        // 17 is the column right after the seventeen of kTitleColumns, here tc.character.
        r["character"] = st.text(17);
        list.push_back(r);
      }
      out[key] = list;
    }
    Backend::sendJson(res, 200, out);
  });

  b.signedGet("/search", [&b, &s](const httplib::Request& req, httplib::Response& res) {
    auto page = numberParam(req, res, "page", 1, 1, 100000);
    if (!page) return;
    auto limit = numberParam(req, res, "limit", 20, 1, 100);
    if (!limit) return;
    std::string q = trimmed(req.get_param_value("q"));
    std::string type = req.get_param_value("type");
    // findTitles takes an empty type as no filter, so "all" is reduced to that.
    if (type == "all" || type.empty())
      type.clear();
    else if (type != "movie" && type != "series" && type != "anime")
      return Backend::sendError(res, 400, "Geçersiz arama türü.", "", {{"code", "bad_query"}});
    if (q.size() > 200) q.resize(200);
    std::lock_guard lock(s.mutex());
    // Holds all matches and not just one page, because total, has_more and the best match recorded
    // below come from it.
    auto matches = findTitles(s, q, type);
    Json groups{{"movies", Json::array()}, {"series", Json::array()}, {"animes", Json::array()}};
    Catalogue c(b);
    // Paging runs over the ranked list before grouping, so limit covers the three groups together:
    // page 2 with limit 20 takes indexes 20 to 39. A page past the end gives empty groups with an
    // unchanged total.
    size_t from = static_cast<size_t>((*page - 1) * *limit);
    for (size_t i = from; i < matches.size() && i < from + static_cast<size_t>(*limit); ++i) {
      Stmt st(s.handle(), std::string("SELECT ") + kTitleColumns + " FROM titles t WHERE t.id = ?");
      st.bind(1, matches[i].id);
      if (!st.step()) continue;
      Json r = c.row(st, false);
      r["poster_path"] = r["poster_url"];
      r["backdrop_path"] = r["backdrop_url"];
      // row() gives movies none of these three keys, so they are copied from the movie's own and a
      // client can read them on every hit.
      if (!r.contains("name")) r["name"] = r["title"];
      if (!r.contains("original_name")) r["original_name"] = r["original_title"];
      if (!r.contains("first_air_date")) r["first_air_date"] = r["release_date"];
      const std::string& t = matches[i].type;
      groups[t == "movie" ? "movies" : t == "anime" ? "animes" : "series"].push_back(r);
    }
    // Recorded on page 1 alone, so paging through one search does not raise its count. A search
    // without hits is not recorded.
    if (*page == 1 && !matches.empty()) {
      std::string term = q;
      // Lowercases ASCII alone, so "Matrix" and "matrix" share a row. Bytes of 128 and above
      // belong to multi-byte UTF-8 characters, and changing one would break the character.
      std::transform(term.begin(), term.end(), term.begin(),
                     [](unsigned char ch) { return ch < 128 ? std::tolower(ch) : ch; });
      // ON CONFLICT needs a unique constraint on term. A repeated search adds 1 and points the
      // term at the current best match.
      Stmt up(s.handle(),
              "INSERT INTO popular_searches(term, title_id, count) VALUES(?, ?, 1)"
              " ON CONFLICT(term) DO UPDATE SET count = count + 1, title_id = excluded.title_id");
      up.bind(1, term.substr(0, 64)).bind(2, matches.front().id).run();
    }
    // With 45 matches and limit 20, has_more is true on page 2 (45 > 40) and false on page 3 (45 >
    // 60).
    Backend::sendJson(res, 200,
                      Json{{"query", q},
                           {"page", *page},
                           {"total", matches.size()},
                           {"results", groups},
                           {"has_more", matches.size() > static_cast<size_t>(*page * *limit)}});
  });

  b.signedGet("/search/suggestions", [&b, &s](const httplib::Request& req, httplib::Response& res) {
    auto limit = numberParam(req, res, "limit", 10, 1, 20);
    if (!limit) return;
    std::string q = trimmed(req.get_param_value("q"));
    std::lock_guard lock(s.mutex());
    Json out = Json::array();
    // The hits arrive ranked, so stopping at the limit keeps the best ones. An empty q gives an
    // empty list, and popular_searches is not touched here.
    for (auto& m : findTitles(s, q.substr(0, 200), "")) {
      if (out.size() >= static_cast<size_t>(*limit)) break;
      Stmt p(s.handle(), "SELECT poster FROM titles WHERE id = ?");
      p.bind(1, m.id);
      // The id was read from titles under the same lock, so the row is expected and the result of
      // step() is not checked.
      p.step();
      out.push_back(Json{{"id", m.id},
                         {"name", m.title},
                         {"title", m.title},
                         {"type", m.type},
                         {"poster_path", b.mediaUrl(p.text(0))}});
    }
    Backend::sendJson(res, 200, Json{{"suggestions", out}});
  });

  b.signedGet("/search/popular", [&s](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(s.mutex());
    // The inner join drops a term whose title is no longer in the table. Title and type are read
    // at request time, so a renamed title shows its new name, and equal counts are ordered by
    // term.
    Stmt st(s.handle(),
            "SELECT p.term, t.title, t.type, p.count, t.id FROM popular_searches p JOIN titles t"
            " ON t.id = p.title_id ORDER BY p.count DESC, p.term LIMIT 10");
    Json out = Json::array();
    while (st.step())
      out.push_back(Json{{"search_term", st.text(0)},
                         {"name", st.text(1)},
                         {"type", st.text(2)},
                         {"count", st.i64(3)},
                         {"id", st.i64(4)}});
    Backend::sendJson(res, 200, Json{{"popular_searches", out}});
  });
}

}  // namespace tb
