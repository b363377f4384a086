// Database schema and the sample catalogue written at first start.
#include "backend.h"
#include "store.h"

#include <array>
#include <vector>

namespace tb {

// Creates the SQLite tables and fills an empty catalogue with sample movies, series and anime. The
// schema has to exist before seeding, which starts by counting the rows of titles. A fixed number
// sequence and the positions in the arrays below decide ids, ratings and cast, while creation and
// update times are counted back from the moment of seeding. The sample rows are written under the
// store's mutex and committed together at the end. The tables and indexes use IF NOT EXISTS, so a
// rerun keeps what is there, and a column added here does not reach a database created earlier.
void createSchema(Store& s) {
  std::lock_guard lock(s.mutex());
  s.exec(R"SQL(
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  password_hash TEXT NOT NULL, avatar TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL, device_name TEXT NOT NULL, token_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL, last_seen_at TEXT NOT NULL, UNIQUE(user_id, device_id));
CREATE TABLE IF NOT EXISTS reset_codes(
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL, expires_at INTEGER NOT NULL, attempts INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS genres(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS titles(
  id INTEGER PRIMARY KEY, type TEXT NOT NULL, title TEXT NOT NULL, original_title TEXT NOT NULL,
  description TEXT NOT NULL, poster TEXT NOT NULL, backdrop TEXT NOT NULL, rating REAL NOT NULL,
  release_date TEXT NOT NULL, year INTEGER NOT NULL, views INTEGER NOT NULL, duration INTEGER,
  tmdb_id INTEGER, trailer_key TEXT, video TEXT, is_new_release INTEGER NOT NULL,
  created_at TEXT NOT NULL, hue INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS title_genres(
  title_id INTEGER NOT NULL REFERENCES titles(id), genre_id INTEGER NOT NULL REFERENCES genres(id),
  pos INTEGER NOT NULL, PRIMARY KEY(title_id, genre_id));
CREATE TABLE IF NOT EXISTS people(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL, profile TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS title_cast(
  title_id INTEGER NOT NULL REFERENCES titles(id), person_id INTEGER NOT NULL REFERENCES people(id),
  character TEXT NOT NULL, pos INTEGER NOT NULL, PRIMARY KEY(title_id, person_id));
CREATE TABLE IF NOT EXISTS seasons(
  id INTEGER PRIMARY KEY, title_id INTEGER NOT NULL REFERENCES titles(id),
  season_number INTEGER NOT NULL, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS episodes(
  id INTEGER PRIMARY KEY, season_id INTEGER NOT NULL REFERENCES seasons(id),
  title_id INTEGER NOT NULL REFERENCES titles(id), season_number INTEGER NOT NULL,
  episode_number INTEGER NOT NULL, name TEXT NOT NULL, overview TEXT NOT NULL, still TEXT NOT NULL,
  video_updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS videos(
  id INTEGER PRIMARY KEY, title_id INTEGER NOT NULL REFERENCES titles(id),
  episode_id INTEGER REFERENCES episodes(id), link TEXT NOT NULL, hd INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS popular_searches(
  term TEXT PRIMARY KEY, title_id INTEGER NOT NULL REFERENCES titles(id), count INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS episodes_by_update ON episodes(video_updated_at);
CREATE INDEX IF NOT EXISTS videos_by_episode ON videos(episode_id);
)SQL");
}

namespace {

// A fixed pseudo-random sequence, so that every fresh database holds the same catalogue.
struct Rng {
  // Each draw advances this one value, so adding, removing or moving a range() call changes what
  // is drawn after it, in later titles too.
  uint64_t state;
  // One step of a linear congruential generator; the unsigned arithmetic wraps modulo 2^64, which
  // is part of the method.
  uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 31 bits are returned because the low bits of such a generator repeat in short
    // cycles.
    return static_cast<uint32_t>(state >> 33);
  }
  // Both ends are included: range(4, 6) takes next() % 3, which is 0 to 2, and adds 4. hi must not
  // be below lo; with hi = lo - 1 the remainder would divide by zero.
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

// The hand-written part of a title; addTitle derives or draws the rest.
struct TitleSeed {
  const char* title;
  const char* original;
  // Up to three names in display order, with nullptr in unused places. The names need no list of
  // their own, as genreId creates a genre when it first meets it.
  std::array<const char*, 3> genres;
};

// The position decides the id: these 25 entries become titles 1 to 25. Inserting, removing or
// appending one here shifts the ids of the series and anime too, and with them the image names,
// TMDB ids and the numbers in the popular list.
const TitleSeed kMovies[] = {
    {"Son Işık", "The Last Light", {"Bilim Kurgu", "Dram", nullptr}},
    {"Demir Vadi", "Iron Valley", {"Aksiyon", "Macera", nullptr}},
    {"Gece Treni", "Night Train", {"Gerilim", "Suç", nullptr}},
    {"Kırmızı Balon", "The Red Balloon", {"Aile", "Komedi", nullptr}},
    {"Sessiz Liman", "Silent Harbour", {"Dram", "Romantik", nullptr}},
    {"Yıldız Tozu", "Stardust Road", {"Bilim Kurgu", "Macera", nullptr}},
    {"Kayıp Şehir", "The Lost City of Ura", {"Macera", "Fantastik", nullptr}},
    {"Gölgeler Ülkesi", "Land of Shadows", {"Korku", "Gerilim", nullptr}},
    {"Çay Saati", "Tea Time", {"Komedi", "Romantik", nullptr}},
    {"Buzul Çağı Sonrası", "After the Ice", {"Belgesel", nullptr, nullptr}},
    {"Altın Kafes", "The Golden Cage", {"Suç", "Dram", nullptr}},
    {"Rüzgarın Kızı", "Daughter of the Wind", {"Fantastik", "Macera", nullptr}},
    {"Mavi Saat", "The Blue Hour", {"Romantik", "Dram", nullptr}},
    {"Son Vuruş", "Final Strike", {"Aksiyon", "Suç", nullptr}},
    {"Kuzey Yıldızı", "North Star", {"Macera", "Aile", nullptr}},
    {"Ayna", "The Mirror", {"Korku", nullptr, nullptr}},
    {"Zaman Bekçisi", "Keeper of Time", {"Bilim Kurgu", "Gerilim", nullptr}},
    {"Deniz Feneri", "The Lighthouse Keeper", {"Dram", nullptr, nullptr}},
    {"Büyük Soygun", "The Big Heist", {"Suç", "Komedi", "Aksiyon"}},
    {"Kar Tanesi", "Snowflake", {"Animasyon", "Aile", nullptr}},
    {"Sisli Tepeler", "Misty Hills", {"Gerilim", "Dram", nullptr}},
    {"Uçurtma Avcısı Değil", "Not a Kite Runner", {"Komedi", nullptr, nullptr}},
    {"Kızıl Gezegen", "Red Planet Rising", {"Bilim Kurgu", "Aksiyon", nullptr}},
    {"Eski Dostlar", "Old Friends", {"Dram", "Komedi", nullptr}},
    {"Gece Yarısı Kütüphanesi", "The Midnight Archive", {"Fantastik", "Dram", nullptr}},
};

// Numbered on from the movies, so the first entry is title 26 and the last is title 45.
const TitleSeed kSeries[] = {
    {"Kervan Yolu", "Caravan Road", {"Dram", "Tarih", nullptr}},
    {"Siber Şehir", "Cyber City", {"Bilim Kurgu", "Suç", nullptr}},
    {"Mahalle", "The Neighbourhood", {"Komedi", "Dram", nullptr}},
    {"Dedektif Ada", "Detective Ada", {"Suç", "Gerilim", nullptr}},
    {"Saray Sırları", "Palace Secrets", {"Tarih", "Dram", nullptr}},
    {"Ada", "The Island", {"Macera", "Gerilim", nullptr}},
    {"Hastane Koridorları", "Hospital Halls", {"Dram", nullptr, nullptr}},
    {"Uzay İstasyonu 9", "Station Nine", {"Bilim Kurgu", "Macera", nullptr}},
    {"Aile Boyu", "Family Size", {"Komedi", "Aile", nullptr}},
    {"Kara Kutu", "Black Box", {"Gerilim", "Bilim Kurgu", nullptr}},
    {"Bozkırın Sesi", "Voice of the Steppe", {"Tarih", "Macera", nullptr}},
    {"Gizli Dosyalar", "Hidden Files", {"Suç", "Gerilim", nullptr}},
    {"Mutfak Savaşları", "Kitchen Wars", {"Komedi", nullptr, nullptr}},
    {"Sınır Hattı", "Border Line", {"Aksiyon", "Dram", nullptr}},
    {"Kayıp Zaman", "Lost Time", {"Bilim Kurgu", "Dram", nullptr}},
    {"Kasaba", "Small Town", {"Dram", "Gizem", nullptr}},
    {"Avukatlar", "The Counsel", {"Dram", "Suç", nullptr}},
    {"Ejderha Vadisi", "Dragon Vale", {"Fantastik", "Macera", nullptr}},
    {"Ofis Hayatı", "Office Life", {"Komedi", nullptr, nullptr}},
    {"Derin Sular", "Deep Waters", {"Gerilim", "Gizem", nullptr}},
};

// Titles 46 to 63. A new entry at the end of this array leaves the ids and drawn values of the
// other titles as they were, which no other place in the three arrays does.
const TitleSeed kAnimes[] = {
    {"Kılıç Ustası Ren", "Ren the Swordsmith", {"Aksiyon", "Fantastik", nullptr}},
    {"Gök Mekanikleri", "Sky Mechanics", {"Mecha", "Bilim Kurgu", nullptr}},
    {"Okul Sonrası Kulübü", "After School Club", {"Gündelik Yaşam", "Komedi", nullptr}},
    {"Ruh Avcıları", "Spirit Hunters", {"Doğaüstü", "Aksiyon", nullptr}},
    {"Yıldız Pilotları", "Star Pilots", {"Mecha", "Macera", nullptr}},
    {"Çay Bahçesi", "The Tea Garden", {"Gündelik Yaşam", "Romantik", nullptr}},
    {"Ateş Çemberi", "Ring of Fire", {"Aksiyon", "Spor", nullptr}},
    {"Ay Işığı Büyücüsü", "Moonlight Mage", {"Fantastik", "Macera", nullptr}},
    {"Robot Kalbi", "Robot Heart", {"Bilim Kurgu", "Dram", nullptr}},
    {"Son Şampiyon", "The Last Champion", {"Spor", "Dram", nullptr}},
    {"Gizemli Orman", "The Mysterious Forest", {"Doğaüstü", "Gizem", nullptr}},
    {"Denizci Kız", "Sailor Girl", {"Macera", "Komedi", nullptr}},
    {"Karanlık Kule", "The Dark Tower of Aki", {"Fantastik", "Aksiyon", nullptr}},
    {"Pastane", "The Bakery", {"Gündelik Yaşam", "Komedi", nullptr}},
    {"Zaman Yolcusu", "Time Traveller Mio", {"Bilim Kurgu", "Gizem", nullptr}},
    {"Samuray Yolu", "Way of the Samurai", {"Aksiyon", "Tarih", nullptr}},
    {"Kedi Kasabası", "Cat Town", {"Komedi", "Aile", nullptr}},
    {"Buz Prensesi", "Ice Princess", {"Fantastik", "Romantik", nullptr}},
};

// The position gives the person id: the first name is 5001 and the fortieth is 5040. The length
// also matters to the cast selection in addTitle, which steps through this array in sevens.
const char* kPeople[] = {"Deniz Arslan",  "Elif Kaya",    "Mert Yıldız",  "Zeynep Demir", "Can Öztürk",
                         "Selin Aydın",   "Burak Şahin",  "Ayşe Çelik",   "Emre Koç",     "Derya Kurt",
                         "Kerem Aksoy",   "Nazlı Polat",  "Onur Erdem",   "Pelin Güneş",  "Serkan Tekin",
                         "İrem Bulut",    "Tolga Kaplan", "Gizem Yalçın", "Umut Doğan",   "Ebru Korkmaz",
                         "Hakan Özdemir", "Seda Aslan",   "Cem Uçar",     "Melis Tan",    "Yusuf Kılıç",
                         "Buse Ateş",     "Ozan Kara",    "Cansu Er",     "Barış Acar",   "Ece Sönmez",
                         "Kaan Yavuz",    "Damla Toprak", "Arda Çınar",   "Merve Işık",   "Efe Bayram",
                         "Aslı Duman",    "Tarık Eren",   "Sibel Oral",   "Levent Sarı",  "Yasemin Ekinci"};

// Sixteen names, more than the largest cast of six, so consecutive picks give no character twice
// within one title.
const char* kCharacters[] = {"Kaptan Demir", "Leyla",      "Doktor Aras",  "Komiser Ali",
                             "Nehir",        "Yaşlı Usta", "Mira",         "Profesör Kaan",
                             "Asel",         "Genç Pilot", "Kraliçe Suna", "Tuna",
                             "Avukat Sena",  "Bora",       "Aylin",        "Kara Murat"};

// Twelve names, more than the longest season of eight episodes, so a name does not come back
// within a season.
const char* kEpisodeNames[] = {"Başlangıç", "Yolculuk", "Sır",   "Fırtına", "Karşılaşma",   "İhanet",
                               "Dönüş",     "Gece",     "Kayıp", "Final",   "Yeni Bir Gün", "Köprü"};

// Finds a genre by name or inserts it, and returns its id either way, so genres shared by several
// titles get one row. It takes no lock itself: the caller already holds the store's mutex, which
// also keeps the insert and lastInsertId together.
int64_t genreId(Store& s, const std::string& name) {
  Stmt find(s.handle(), "SELECT id FROM genres WHERE name = ?");
  find.bind(1, name);
  if (find.step()) return find.i64(0);
  Stmt ins(s.handle(), "INSERT INTO genres(name) VALUES(?)");
  ins.bind(1, name).run();
  return s.lastInsertId();
}

}  // namespace

// Does nothing when titles has at least one row, so it can run at each start without adding the
// samples twice. The mutex is held from the count to the commit.
void seedCatalogueIfEmpty(Store& s) {
  std::lock_guard lock(s.mutex());
  {
    // The inner block ends this statement's life before the transaction begins.
    Stmt count(s.handle(), "SELECT COUNT(*) FROM titles");
    count.step();
    if (count.i64(0) > 0) return;
  }
  Transaction tx(s);
  Rng rng{20240305};
  // The clock is read once, in seconds, so that the times of all titles and episodes are offsets
  // from the same moment.
  const int64_t seededAt = nowMs() / 1000;
  const int personBase = 5001;
  {
    Stmt ins(s.handle(), "INSERT INTO people(id, name, profile) VALUES(?,?,?)");
    int i = 0;
    for (const char* name : kPeople) {
      // Explicit ids let the cast selection below compute a person's id from the array position
      // without a query.
      int id = personBase + i++;
      ins.bind(1, id).bind(2, name).bind(3, "/person-" + std::to_string(id) + ".jpg").run();
      ins.reset();
    }
  }
  const int personCount = static_cast<int>(std::size(kPeople));

  // These statements are prepared once and reused by addTitle for each title; every use binds,
  // runs and then resets before the next values go in.
  Stmt insTitle(s.handle(),
                "INSERT INTO titles(id, type, title, original_title, description, poster, backdrop,"
                " rating, release_date, year, views, duration, tmdb_id, trailer_key, video,"
                " is_new_release, created_at, hue) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  // OR IGNORE lets a pair of title and genre that is already present pass without an error.
  Stmt insGenre(s.handle(), "INSERT OR IGNORE INTO title_genres(title_id, genre_id, pos) VALUES(?,?,?)");
  Stmt insCast(s.handle(),
               "INSERT OR IGNORE INTO title_cast(title_id, person_id, character, pos) VALUES(?,?,?,?)");
  Stmt insSeason(s.handle(), "INSERT INTO seasons(title_id, season_number, name) VALUES(?,?,?)");
  Stmt insEpisode(s.handle(),
                  "INSERT INTO episodes(season_id, title_id, season_number, episode_number, name,"
                  " overview, still, video_updated_at) VALUES(?,?,?,?,?,?,?,?)");
  Stmt insVideo(s.handle(), "INSERT INTO videos(title_id, episode_id, link, hd) VALUES(?,?,?,?)");

  // Ids are handed out here and not by the database, because image names, the TMDB id, the trailer
  // key and the hue are computed from the id before the row is inserted.
  int64_t nextId = 1;
  int order = 0;  // creation order across the catalogue: later titles are newer
  // Writes one title with its genres, cast and videos, and for a series or anime also its seasons
  // and episodes. index is the position within the type's own array, while id and order run on
  // through all three.
  auto addTitle = [&](const TitleSeed& t, const std::string& type, int index) {
    int64_t id = nextId++;
    ++order;
    int year = type == "movie" ? rng.range(1995, 2025) : rng.range(2008, 2025);
    char date[16];
    // Days stop at 28, so the date is valid in any month, February included. Month and day are
    // padded with zeros, which lets the text sort by date.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, rng.range(1, 12), rng.range(1, 28));
    // Drawn in tenths, from 5.2 to 9.4; dividing by 10.0 and not by 10 keeps the decimal.
    double rating = rng.range(52, 94) / 10.0;
    int views = rng.range(800, 480000);
    // Spreads the titles over three sample clips: id 7 gives 7 % 3 + 1 = 2, so sample-2.mp4.
    int sample = (static_cast<int>(id) % 3) + 1;
    // Stays empty for series and anime, whose videos belong to their episodes; the column is then
    // stored as NULL.
    std::string video;
    std::optional<int> duration;
    if (type == "movie") {
      duration = rng.range(82, 165);
      // One movie is shared through a file-host page instead of a direct link.
      video = index == 6 ? "/share/sample-" + std::to_string(sample) + ".mp4"
                         : "/media/videos/sample-" + std::to_string(sample) + ".mp4";
    } else {
      duration = rng.range(22, 55);
    }
    // The two bases keep movie and show ids apart: movie 7 becomes 900007 and series 26 becomes
    // 800026.
    int64_t tmdbId = (type == "movie" ? 900000 : 800000) + id;
    // Eleven characters, like the video site's ids.
    char trailerKey[16];
    // Three letters, one for the kind and seven digits: movie 7 gives tsmm0000007. With the
    // closing null that takes 12 of the 16 bytes.
    std::snprintf(trailerKey, sizeof trailerKey, "tsm%c%07lld", type == "movie" ? 'm' : 't',
                  static_cast<long long>(id));
    std::string description = std::string(t.title) + ": " +
                              (type == "movie" ? "Beklenmedik bir olayın hayatlarını değiştirdiği "
                                                 "bir grup insanın hikâyesi."
                                               : "Her bölümde yeni bir sırrın açığa çıktığı, "
                                                 "sürükleyici bir hikâye.");
    insTitle.bind(1, id)
        .bind(2, type)
        .bind(3, t.title)
        .bind(4, t.original)
        .bind(5, description)
        .bind(6, "/media/images/poster-" + std::to_string(id) + ".jpg")
        .bind(7, "/media/images/backdrop-" + std::to_string(id) + ".jpg")
        .bind(8, rating)
        .bind(9, std::string(date))
        .bind(10, year)
        .bind(11, views);
    if (duration)
      insTitle.bind(12, *duration);
    else
      insTitle.bindNull(12);
    insTitle.bind(13, tmdbId).bind(14, std::string(trailerKey));
    if (video.empty())
      insTitle.bindNull(15);
    else
      insTitle.bind(15, video);
    // Every fourth title is marked as a new release. Creation times lie an hour apart: title 1 is
    // dated 199 hours before seeding and title 63 is dated 137 hours before. The subtraction from
    // 200 keeps them in the past as long as there are fewer than 200 titles.
    insTitle.bind(16, order % 4 == 0 ? 1 : 0)
        .bind(17, isoUtc(seededAt - (200 - order) * 3600))
        .bind(18, static_cast<int>((id * 47) % 360));
    insTitle.run();
    insTitle.reset();

    // Advances only for genres that are present, so positions run from 0 without gaps.
    int pos = 0;
    for (const char* g : t.genres) {
      if (!g) continue;
      insGenre.bind(1, id).bind(2, genreId(s, g)).bind(3, pos++).run();
      insGenre.reset();
    }
    int castSize = rng.range(4, 6);
    int start = rng.range(0, personCount - 1);
    for (int c = 0; c < castSize; ++c) {
      // Steps of seven wrap around the 40 people. The offsets 0, 7, 14, 21, 28 and 35 are all
      // different modulo 40, so nobody is cast twice in a title. With 35 people the sixth step
      // would land on the first person again, and OR IGNORE would drop that row.
      int person = personBase + (start + c * 7) % personCount;
      const char* character = kCharacters[(id + c) % std::size(kCharacters)];
      insCast.bind(1, id).bind(2, person).bind(3, character).bind(4, c).run();
      insCast.reset();
    }
    if (type == "movie") {
      // A movie gets two rows without an episode: a plain one that links directly to the clip, and
      // an HD one that uses the title's own video path. The two paths are the same except for the
      // seventh movie, whose HD row leads to the share page.
      std::string link = "/media/videos/sample-" + std::to_string(sample) + ".mp4";
      insVideo.bind(1, id).bindNull(2).bind(3, link).bind(4, 0).run();
      insVideo.reset();
      insVideo.bind(1, id).bindNull(2).bind(3, video).bind(4, 1).run();
      insVideo.reset();
      // Movies end here; the rest deals with seasons and episodes.
      return;
    }
    int seasons = rng.range(2, 4);
    // Shows seeded later had their latest episodes added more recently.
    int64_t lastUpdate = seededAt - static_cast<int64_t>(rng.range(5, 60)) * 60 -
                         static_cast<int64_t>(index) * rng.range(2, 9) * 3600;
    int total = 0;
    // The episode counts of all seasons are drawn before any episode is written, because dating
    // the first episode needs the total.
    std::vector<int> counts;
    for (int sn = 1; sn <= seasons; ++sn)
      counts.push_back(type == "anime" ? rng.range(5, 8) : rng.range(4, 6));
    for (int c : counts) total += c;
    int episodeIndex = 0;
    for (int sn = 1; sn <= seasons; ++sn) {
      insSeason.bind(1, id).bind(2, sn).bind(3, std::to_string(sn) + ". Sezon").run();
      insSeason.reset();
      // Read before the episodes go in, since their inserts would replace the last id.
      int64_t seasonId = s.lastInsertId();
      for (int en = 1; en <= counts[sn - 1]; ++en) {
        // Counts through all seasons without restarting. With seasons of 5 and 4 episodes the
        // total is 9: episode 9 gets lastUpdate itself, and episode 1 lies 8 weeks earlier.
        ++episodeIndex;
        // Episodes were added one a week; the newest is the last one.
        int64_t updated = lastUpdate - static_cast<int64_t>(total - episodeIndex) * 7 * 86400;
        // Title, season and episode number shift the starting point: title 26, season 1, episode 1
        // gives (26 + 3 + 1) % 12 = 6, the seventh name.
        std::string name = kEpisodeNames[(id + sn * 3 + en) % std::size(kEpisodeNames)];
        // season_number and title_id repeat what the season row holds, so both copies have to
        // agree. Stills come from a pool of twelve pictures: title 26, episode 1 uses 27 % 12 + 1
        // = 4.
        insEpisode.bind(1, seasonId)
            .bind(2, id)
            .bind(3, sn)
            .bind(4, en)
            .bind(5, name)
            .bind(6, std::string(t.title) + " " + std::to_string(sn) + ". sezon " + std::to_string(en) +
                         ". bölüm: " + name + ".")
            .bind(7, "/media/images/still-" + std::to_string((id + en) % 12 + 1) + ".jpg")
            .bind(8, sqlUtc(updated))
            .run();
        insEpisode.reset();
        // Taken before the video row is inserted, for the same reason as the season id.
        int64_t episodeId = s.lastInsertId();
        int clip = static_cast<int>((id + en) % 3) + 1;
        insVideo.bind(1, id)
            .bind(2, episodeId)
            .bind(3, "/media/videos/sample-" + std::to_string(clip) + ".mp4")
            .bind(4, 1)
            .run();
        insVideo.reset();
      }
    }
  };

  int i = 0;
  for (const auto& t : kMovies) addTitle(t, "movie", i++);
  // Restarts for each array, because index picks the share-page movie and spreads the update times
  // of shows; the title ids are not affected.
  i = 0;
  for (const auto& t : kSeries) addTitle(t, "series", i++);
  i = 0;
  for (const auto& t : kAnimes) addTitle(t, "anime", i++);

  // A few searches that users made before, for the popular-search chips.
  Stmt pop(s.handle(), "INSERT INTO popular_searches(term, title_id, count) VALUES(?,?,?)");
  // The numbers are title ids that follow from the array order: 2 is the second movie, 26 the
  // first series and 46 the first anime. They have to be adjusted when an entry moves.
  const std::pair<const char*, int> popular[] = {{"demir vadi", 2}, {"kervan yolu", 26}, {"kılıç ustası", 46},
                                                 {"gece treni", 3}, {"siber şehir", 27}, {"ruh avcıları", 49},
                                                 {"son ışık", 1},   {"dedektif ada", 29}};
  // Falls by 9 for each term, so the counts run from 90 down to 27 in the order listed.
  int weight = 90;
  for (auto& [term, id] : popular) {
    pop.bind(1, term).bind(2, id).bind(3, weight).run();
    pop.reset();
    weight -= 9;
  }
  tx.commit();
  // nextId is one past the last id used, hence the subtraction; the line is written after the
  // commit.
  logLine("catalogue seeded: " + std::to_string(nextId - 1) + " titles");
}

}  // namespace tb
