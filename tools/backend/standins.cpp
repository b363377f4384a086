// Stand-ins for the outside services the client talks to, answered from the sample catalogue:
// the TMDB v3 API and its image service, the update source, and a file host with share pages.
// These routes are unsigned, as the real services are.
#include "backend.h"
#include "byte_ranges.h"
#include "front_server.h"
#include "store.h"

#include <filesystem>

namespace tb {

namespace fs = std::filesystem;

namespace {

// Registers GET routes that imitate outside services: TMDB-shaped JSON, images, an update source,
// and share pages that lead to downloads. The TMDB routes pass through a key check first, then
// hold the store's mutex while their statements read the catalogue, and answer through two small
// JSON helpers. The file routes do not query the store and take names that fit one shared pattern.
// Paths returned by one route are meant for another: poster paths fit the image route, and a share
// page links to the download route.
void tmdbJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json;charset=utf-8");
}

// Serves both for an unknown id and for an id of the other kind, such as a movie's id under
// /3/tv/.
void tmdbNotFound(httplib::Response& res) {
  tmdbJson(res, 404,
           Json{{"success", false},
                {"status_code", 34},
                {"status_message", "The resource you requested could not be found."}});
}

// Works in a single pass over the input, so the ampersands it adds are not escaped again: a<b
// becomes a&lt;b. Single quotes are left alone, so the result belongs in text or in attributes
// with double quotes. Bytes of UTF-8 letters pass through unchanged.
std::string htmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// File names in the stand-in routes: one path segment of plain characters.
const char* kFileName = R"(([A-Za-z0-9_][A-Za-z0-9_.-]{0,120}))";

}  // namespace

// The handlers keep references to the backend, its store and its configuration, so those must
// outlive the routes. Local helpers and the movie flag are captured by value, since they end with
// this function while the handlers live on.
void registerStandInRoutes(Backend& b) {
  Store& s = b.store();
  const Config& cfg = b.config();

  // ---------------------------------------------------------------- TMDB v3

  // Wraps a TMDB route with TMDB's own API-key check.
  auto tmdb = [&b, &cfg](const std::string& pattern, Backend::Handler h) {
    b.plainGet(pattern, [&cfg, h](const httplib::Request& req, httplib::Response& res) {
      std::string key = req.get_param_value("api_key");
      // With no key configured any non-empty key is accepted; otherwise the key has to match. A
      // request without api_key yields an empty string and is refused in the first case.
      bool ok = cfg.tmdbApiKey.empty() ? !key.empty() : constantTimeEquals(key, cfg.tmdbApiKey);
      if (!ok)
        return tmdbJson(res, 401,
                        Json{{"status_code", 7},
                             {"status_message", "Invalid API key: You must be granted a valid key."},
                             {"success", false}});
      h(req, res);
    });
  };

  // Moves st to the title's row and leaves it there, so the caller can read further columns. The
  // caller's query must take the TMDB id as its one parameter and return the type as its second
  // column. Anything that is not a movie counts as tv, so series and anime are both found there.
  auto titleByTmdb = [&s](int64_t tmdbId, bool movie, Stmt& st) {
    st.bind(1, tmdbId);
    if (!st.step()) return false;
    return (st.text(1) == "movie") == movie;
  };

  // Registers each route twice, once for movies and once for shows, with the flag fixed in the
  // handler.
  for (bool movie : {true, false}) {
    std::string kind = movie ? "movie" : "tv";
    tmdb("/3/" + kind + R"(/(\d{1,12})/videos)", [&s, movie, titleByTmdb](const httplib::Request& req,
                                                                          httplib::Response& res) {
      // Declared before the statement, so it is released after the statement has been destroyed.
      std::lock_guard lock(s.mutex());
      Stmt st(s.handle(), "SELECT id, type, title, trailer_key, release_date FROM titles WHERE tmdb_id = ?");
      // The route admits at most 12 digits, which fit in 64 bits, so the conversion cannot
      // overflow.
      int64_t tmdbId = std::stoll(req.matches[1]);
      if (!titleByTmdb(tmdbId, movie, st)) return tmdbNotFound(res);
      std::string key = st.text(3);
      // Replaces the last digit with an x and keeps the length at eleven: tsmm0000007 becomes
      // tsmm000000x.
      std::string teaserKey = key.substr(0, 10) + "x";
      std::string published = st.text(4) + "T09:00:00.000Z";
      Json results = Json::array();
      // The teaser comes before the official trailer, so a client that takes the first entry does
      // not get the title's stored key.
      results.push_back(Json{{"iso_639_1", "tr"},
                             {"iso_3166_1", "TR"},
                             {"name", "Fragman"},
                             {"key", teaserKey},
                             {"site", "YouTube"},
                             {"size", 1080},
                             {"type", "Teaser"},
                             {"official", false},
                             {"published_at", published},
                             {"id", "v" + teaserKey}});
      results.push_back(Json{{"iso_639_1", "en"},
                             {"iso_3166_1", "US"},
                             {"name", "Official Trailer"},
                             {"key", key},
                             {"site", "YouTube"},
                             {"size", 1080},
                             {"type", "Trailer"},
                             {"official", true},
                             {"published_at", published},
                             {"id", "v" + key}});
      tmdbJson(res, 200, Json{{"id", tmdbId}, {"results", results}});
    });

    tmdb("/3/" + kind + R"(/(\d{1,12})/credits)",
         [&s, movie, titleByTmdb](const httplib::Request& req, httplib::Response& res) {
           std::lock_guard lock(s.mutex());
           Stmt st(s.handle(), "SELECT id, type FROM titles WHERE tmdb_id = ?");
           int64_t tmdbId = std::stoll(req.matches[1]);
           if (!titleByTmdb(tmdbId, movie, st)) return tmdbNotFound(res);
           Stmt cs(s.handle(),
                   "SELECT p.id, p.name, c.character, p.profile, c.pos FROM title_cast c JOIN people p"
                   " ON p.id = c.person_id WHERE c.title_id = ? ORDER BY c.pos");
           // Cast rows are keyed by the catalogue's own id and not by the TMDB id from the
           // address: for 900007 this binds 7.
           cs.bind(1, st.i64(0));
           Json cast = Json::array();
           while (cs.step()) {
             // Appended piece by piece: GCC 12 warns (falsely) about "c" + std::string&& at -O3.
             std::string creditId = "c";
             creditId += std::to_string(st.i64(0));
             creditId += '_';
             creditId += std::to_string(cs.i64(0));
             // Popularity falls with the billing position: the lead has 10.0 and the next person
             // 9.0.
             cast.push_back(Json{{"adult", false},
                                 {"gender", 0},
                                 {"id", cs.i64(0)},
                                 {"known_for_department", "Acting"},
                                 {"name", cs.text(1)},
                                 {"original_name", cs.text(1)},
                                 {"popularity", 10.0 - cs.i64(4)},
                                 {"profile_path", cs.text(3)},
                                 {"character", cs.text(2)},
                                 {"credit_id", creditId},
                                 {"order", cs.i64(4)}});
           }
           tmdbJson(res, 200, Json{{"id", tmdbId}, {"cast", cast}, {"crew", Json::array()}});
         });

    tmdb("/3/search/" + kind, [&s, movie](const httplib::Request& req, httplib::Response& res) {
      // The query and the titles go through the same folding before they are compared, so both
      // sides have the same form.
      std::string q = foldForSearch(req.get_param_value("query"));
      std::lock_guard lock(s.mutex());
      Json results = Json::array();
      // An empty query would be found in every title; it gets an empty list with status 200
      // instead.
      if (!q.empty()) {
        Stmt st(s.handle(),
                "SELECT tmdb_id, title, original_title, description, release_date, rating, id, type"
                " FROM titles ORDER BY views DESC");
        // Matching happens here and not in SQL, so each search walks the whole table, most viewed
        // first, and a hit in either the local or the original title is enough.
        while (st.step()) {
          if ((st.text(7) == "movie") != movie) continue;
          if (foldForSearch(st.text(1)).find(q) == std::string::npos &&
              foldForSearch(st.text(2)).find(q) == std::string::npos)
            continue;
          std::string id = std::to_string(st.i64(6));
          Json r{{"id", st.i64(0)}};
          // Movies and shows use different field names in TMDB's format, for the titles here and
          // for the date below.
          r[movie ? "title" : "name"] = st.text(1);
          r[movie ? "original_title" : "original_name"] = st.text(2);
          r["overview"] = st.text(3);
          r[movie ? "release_date" : "first_air_date"] = st.text(4);
          // The path starts with a slash and has no size: /poster-7.jpg is put after /t/p/w500 to
          // reach the image route.
          r["poster_path"] = "/poster-" + id + ".jpg";
          r["backdrop_path"] = "/backdrop-" + id + ".jpg";
          r["vote_average"] = st.dbl(5);
          results.push_back(r);
        }
      }
      // There is one page holding all matches; a page parameter in the request is not read.
      tmdbJson(
          res, 200,
          Json{{"page", 1}, {"results", results}, {"total_pages", 1}, {"total_results", results.size()}});
    });
  }

  for (bool movie : {true, false}) {
    tmdb(std::string(R"(/3/person/(\d{1,12})/)") + (movie ? "movie_credits" : "tv_credits"),
         [&s, movie](const httplib::Request& req, httplib::Response& res) {
           int64_t personId = std::stoll(req.matches[1]);
           std::lock_guard lock(s.mutex());
           // The person is looked up first, so that an unknown id gives 404 while a known person
           // without titles of this kind gets an empty cast list.
           Stmt p(s.handle(), "SELECT id FROM people WHERE id = ?");
           p.bind(1, personId);
           if (!p.step()) return tmdbNotFound(res);
           // Dates are stored as year-month-day text, so sorting the text puts the newest first.
           Stmt st(s.handle(),
                   "SELECT t.tmdb_id, t.title, t.original_title, t.release_date, c.character, t.id, t.type"
                   " FROM title_cast c JOIN titles t ON t.id = c.title_id WHERE c.person_id = ?"
                   " ORDER BY t.release_date DESC");
           st.bind(1, personId);
           Json cast = Json::array();
           while (st.step()) {
             if ((st.text(6) == "movie") != movie) continue;
             Json r{{"id", st.i64(0)}};
             r[movie ? "title" : "name"] = st.text(1);
             r[movie ? "original_title" : "original_name"] = st.text(2);
             r[movie ? "release_date" : "first_air_date"] = st.text(3);
             r["character"] = st.text(4);
             r["poster_path"] = "/poster-" + std::to_string(st.i64(5)) + ".jpg";
             cast.push_back(r);
           }
           tmdbJson(res, 200, Json{{"id", personId}, {"cast", cast}, {"crew", Json::array()}});
         });
  }

  tmdb("/3/search/person", [&s](const httplib::Request& req, httplib::Response& res) {
    std::string q = foldForSearch(req.get_param_value("query"));
    std::lock_guard lock(s.mutex());
    Json results = Json::array();
    if (!q.empty()) {
      Stmt st(s.handle(), "SELECT id, name, profile FROM people ORDER BY id");
      while (st.step()) {
        // The folded query may match anywhere in the name, so part of a surname is enough.
        if (foldForSearch(st.text(1)).find(q) == std::string::npos) continue;
        results.push_back(Json{{"id", st.i64(0)},
                               {"name", st.text(1)},
                               {"profile_path", st.text(2)},
                               {"known_for_department", "Acting"}});
      }
    }
    tmdbJson(res, 200,
             Json{{"page", 1}, {"results", results}, {"total_pages", 1}, {"total_results", results.size()}});
  });

  // TMDB-style images: /t/p/<size>/<file>, every size served from the one generated picture.
  b.plainGet(std::string(R"(/t/p/(w\d{2,4}|h\d{2,4}|original)/)") + kFileName,
             [&b](const httplib::Request& req, httplib::Response& res) {
               // The size is group 1 and the file name group 2, because kFileName brings its own
               // parentheses. Its pattern allows no slash and no leading dot, so the name stays a
               // single segment below the images folder.
               const std::string file = (fs::path(b.mediaDir()) / "images" / req.matches[2].str()).string();
               // The range is asked of FrontServer because the head that the routes see no longer
               // carries the Range header.
               if (!serveFile(req.method, FrontServer::currentRange(), file, "image/jpeg", res)) {
                 res.status = 404;
                 return res.set_content("Not found", "text/plain");
               }
               // Set after the failure branch has returned, so a 404 is not given the one-day
               // lifetime.
               res.set_header("Cache-Control", "public, max-age=86400");
             });

  // ---------------------------------------------------------------- update source

  b.plainGet("/updates/version.txt", [&cfg](const httplib::Request&, httplib::Response& res) {
    res.set_content(cfg.updateVersion + "\n", "text/plain; charset=utf-8");
  });
  b.plainGet(std::string("/updates/") + kFileName, [&cfg](const httplib::Request& req,
                                                          httplib::Response& res) {
    // Just one name is answered, built from the configured prefix and version: with Setup- and
    // 1.2.0 it is Setup-1.2.0.exe. Changing the configured version therefore makes the previous
    // name a 404.
    if (req.matches[1].str() != cfg.installerPrefix + cfg.updateVersion + ".exe") {
      res.status = 404;
      return res.set_content("Not found", "text/plain");
    }
    // A placeholder: this backend ships no real installer.
    res.set_header("Content-Disposition", "attachment; filename=\"" + req.matches[1].str() + "\"");
    res.set_content("Tesmora " + cfg.updateVersion + " installer placeholder\n", "application/octet-stream");
  });

  // ---------------------------------------------------------------- file host

  b.plainGet(std::string("/share/") + kFileName, [&b](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    // Checked before the page is built, so a missing video gives a 404 page and not a link that
    // leads nowhere.
    if (!fs::exists(fs::path(b.mediaDir()) / "videos" / name)) {
      res.status = 404;
      return res.set_content("<!DOCTYPE html><html><body><p>File not found</p></body></html>",
                             "text/html; charset=utf-8");
    }
    // An absolute address, escaped as a whole because it goes into the href attribute. For
    // sample-2.mp4 it ends in /download/sample-2.mp4.
    std::string link = htmlEscape(b.publicUrl() + "/download/" + name);
    res.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(name) +
                        "</title></head><body>\n<div class=\"dl-info\"><div class=\"filename\">" +
                        htmlEscape(name) +
                        "</div>\n<a class=\"input popsok\" aria-label=\"Download file\" href=\"" + link +
                        "\" id=\"downloadButton\" rel=\"nofollow\">Download</a>\n</div></body></html>\n",
                    "text/html; charset=utf-8");
  });

  b.plainGet(std::string("/download/") + kFileName, [&b](const httplib::Request& req,
                                                         httplib::Response& res) {
    // Streamed from disk, ranges included: a client that reads slowly (or never) holds no copy.
    const std::string file = (fs::path(b.mediaDir()) / "videos" / req.matches[1].str()).string();
    // Unlike the image route, this one also passes the configured file rate.
    if (!serveFile(req.method, FrontServer::currentRange(), file, "video/mp4", res, b.config().fileRate)) {
      res.status = 404;
      return res.set_content("Not found", "text/plain");
    }
    // Added once the file has been found, so the error text is not offered as a download. The name
    // pattern admits no quotes or backslashes, so the name can stand between quotes as it is.
    res.set_header("Content-Disposition", "attachment; filename=\"" + req.matches[1].str() + "\"");
  });
}

}  // namespace tb
