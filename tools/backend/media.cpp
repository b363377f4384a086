// Generated media: posters, backdrops, stills and portraits (ImageMagick) and a few short test
// videos with two audio tracks and a subtitle track (ffmpeg). Made once per media folder.
#include "backend.h"
#include "store.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace tb {

namespace fs = std::filesystem;

namespace {

// ensureMedia() compares this with the first line of the stamp file. Changing it makes every
// folder go through the job list again, but files that already exist are still skipped.
const char* kStamp = "generator v2";

// One external command, with the program name first in argv. A command may make several files;
// output is the one whose presence stands for the whole job.
struct Job {
  std::string output;  // the file it makes; skipped when it exists
  std::vector<std::string> argv;
};

pid_t spawn(const std::vector<std::string>& argv) {
  // The pointers lead into the caller's strings, which stay alive through the call. The list must
  // end with a null pointer.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // An empty standard input keeps ffmpeg from reading the terminal. Output and errors are dropped,
  // so the exit status and the output file are the only signs of a failure.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Arguments go to the program as they are: no shell in between.
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Runs the jobs, a few at a time; returns how many failed.
int runAll(std::deque<Job> jobs, int parallel) {
  int failed = 0;
  const std::size_t total = jobs.size();
  std::size_t finished = 0;
  // One progress line per file: the first start takes most of a minute.
  auto progress = [&](const std::string& output) {
    ++finished;
    logLine("media: " + std::to_string(finished) + "/" + std::to_string(total) + " " +
            fs::path(output).filename().string());
  };
  std::vector<std::pair<pid_t, std::string>> running;
  // Waits for any child of the process, not just for those started here, so no other code should
  // be running children of its own at the same time. A pid that is not in the list changes
  // nothing, and the outer loop calls again.
  auto reap = [&] {
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    for (auto it = running.begin(); it != running.end(); ++it) {
      if (it->first != pid) continue;
      // An exit code of 0 is not enough: the expected file must be there too.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(it->second)) {
        ++failed;
        logLine("media: could not make " + it->second);
        // A half-written file would count as done at the next start, because existing outputs are
        // skipped.
        std::error_code ec;
        fs::remove(it->second, ec);
      }
      progress(it->second);
      // Erasing invalidates the iterator, so the function returns straight away.
      running.erase(it);
      return;
    }
  };
  while (!jobs.empty() || !running.empty()) {
    while (!jobs.empty() && static_cast<int>(running.size()) < parallel) {
      Job j = std::move(jobs.front());
      jobs.pop_front();
      if (fs::exists(j.output)) {
        // Skipped files count as finished but get no line. If the first 10 of 30 exist, the first
        // line logged reads 11/30.
        ++finished;
        continue;
      }
      pid_t pid = spawn(j.argv);
      if (pid < 0) {
        ++failed;
        logLine("media: cannot start " + j.argv[0]);
        progress(j.output);
        continue;
      }
      running.emplace_back(pid, j.output);
    }
    if (!running.empty()) reap();
  }
  return failed;
}

// Returns the first font that is installed, or an empty string, in which case picture() leaves the
// option out and ImageMagick uses its default.
std::string fontFile() {
  for (const char* f : {"/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf",
                        "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
                        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"})
    if (fs::exists(f)) return f;
  return {};
}

Job picture(const std::string& out, int w, int h, int hue, const std::string& text, int textWidth,
            int textHeight, const std::string& font) {
  std::string size = std::to_string(w) + "x" + std::to_string(h);
  // The second colour lies 40 degrees further round the wheel and wraps at 360: hue 340 runs to
  // hue 20.
  std::string gradient = "gradient:hsl(" + std::to_string(hue) + ",55%,38%)-hsl(" +
                         std::to_string((hue + 40) % 360) + ",60%,10%)";
  std::vector<std::string> argv{"convert", "-size", size, gradient, "("};
  // The size is given again for the text box, which would otherwise take the size of the whole
  // picture. The caption is wrapped and scaled to fit this box, then laid over the middle of the
  // gradient.
  argv.insert(argv.end(), {"-size", std::to_string(textWidth) + "x" + std::to_string(textHeight),
                           "-background", "none", "-fill", "white", "-gravity", "center"});
  if (!font.empty()) argv.insert(argv.end(), {"-font", font});
  // The text is our own catalogue's; a leading "@" would make ImageMagick read a file.
  std::string safe = text;
  if (!safe.empty() && safe[0] == '@') safe = " " + safe;
  argv.insert(argv.end(),
              {"caption:" + safe, ")", "-gravity", "center", "-composite", "-quality", "85", out});
  return {out, argv};
}

// The subtitle file is an input of the command, so writeSubtitles() must have run before this job
// starts.
Job video(const fs::path& root, int n, int seconds) {
  std::string out = (root / "videos" / ("sample-" + std::to_string(n) + ".mp4")).string();
  // Kept out of the videos folder, where players would pick it up as a second subtitle track.
  std::string subs = (root / "subtitles" / ("sample-" + std::to_string(n) + ".srt")).string();
  std::string d = std::to_string(seconds);
  // Input 0 is the picture, 1 and 2 are the tones and 3 the subtitles; the -map options follow
  // that order, and so do the language tags. The tones differ per clip and track, so they can be
  // told apart by ear: clip 1 has 440 and 990 Hz, clip 2 has 550 and 1100 Hz. MP4 cannot hold SRT
  // as it is, hence mov_text, and faststart moves the index to the front so that playback can
  // begin before the whole file has arrived.
  return {out,
          {"ffmpeg",
           "-y",
           "-loglevel",
           "error",
           "-f",
           "lavfi",
           "-i",
           "testsrc2=size=640x360:rate=25:duration=" + d,
           "-f",
           "lavfi",
           "-i",
           "sine=frequency=" + std::to_string(330 + 110 * n) + ":duration=" + d,
           "-f",
           "lavfi",
           "-i",
           "sine=frequency=" + std::to_string(880 + 110 * n) + ":duration=" + d,
           "-i",
           subs,
           "-map",
           "0:v",
           "-map",
           "1:a",
           "-map",
           "2:a",
           "-map",
           "3:s",
           "-c:v",
           "libx264",
           "-preset",
           "ultrafast",
           "-pix_fmt",
           "yuv420p",
           "-g",
           "50",
           "-c:a",
           "aac",
           "-b:a",
           "64k",
           "-c:s",
           "mov_text",
           "-metadata:s:a:0",
           "language=tur",
           "-metadata:s:a:0",
           "title=Türkçe",
           "-metadata:s:a:1",
           "language=eng",
           "-metadata:s:a:1",
           "title=English",
           "-metadata:s:s:0",
           "language=tur",
           "-metadata:s:s:0",
           "title=Türkçe",
           "-movflags",
           "+faststart",
           out}};
}

void writeSubtitles(const fs::path& file, int seconds) {
  std::ofstream out(file, std::ios::binary);
  int cue = 1;
  // Each cue lasts 3 seconds and a new one starts every 4, as long as it ends within the clip. For
  // 20 seconds they start at 1, 5, 9, 13 and 17, which makes five; for 15 seconds the last starts
  // at 9.
  for (int t = 1; t + 3 <= seconds; t += 4) {
    // The hour is fixed at 00, so this holds for clips under an hour: 75 becomes 00:01:15,000.
    auto stamp = [](int s) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "00:%02d:%02d,000", s / 60, s % 60);
      return std::string(buf);
    };
    out << cue << "\n"
        << stamp(t) << " --> " << stamp(t + 3) << "\n"
        << "Örnek altyazı " << cue << ": şimdi " << t << ". saniye\n\n";
    ++cue;
  }
}

}  // namespace

void ensureMedia(Store& s, const std::string& mediaDir) {
  fs::path root(mediaDir);
  fs::create_directories(root / "images");
  fs::create_directories(root / "videos");
  fs::create_directories(root / "subtitles");
  fs::path stamp = root / ".complete";
  // A missing stamp file reads as an empty line, which does not match, so a new folder counts as
  // not done.
  auto done = [&] {
    std::ifstream in(stamp);
    std::string line;
    std::getline(in, line);
    return line == kStamp;
  };
  if (done()) return;

  // Several backends (tests) may share one media folder: one generates, the others wait.
  int lock = ::open((root / ".lock").c_str(), O_CREAT | O_RDWR, 0644);
  // Blocks until the other process lets go. If the lock file cannot be opened, generation goes
  // ahead without a lock.
  if (lock >= 0) flock(lock, LOCK_EX);
  // Checked again because another process may have finished the work while this one waited for the
  // lock.
  if (done()) {
    if (lock >= 0) ::close(lock);
    return;
  }
  auto started = std::chrono::steady_clock::now();
  logLine("media: generating into " + mediaDir + " (once)");

  std::deque<Job> jobs;
  const int clips[][2] = {{1, 20}, {2, 30}, {3, 15}};
  for (auto& [n, seconds] : clips) {
    std::error_code ec;
    fs::remove(root / "videos" / ("sample-" + std::to_string(n) + ".srt"), ec);  // left by v1
    writeSubtitles(root / "subtitles" / ("sample-" + std::to_string(n) + ".srt"), seconds);
    jobs.push_back(video(root, n, seconds));
  }
  // Episode stills: twelve frames of the test pattern, one second apart.
  {
    // One ffmpeg run writes all twelve stills. The job is named after the last, so that a run
    // broken off earlier is repeated in full.
    std::string pattern = (root / "images" / "still-%d.jpg").string();
    std::string last = (root / "images" / "still-12.jpg").string();
    jobs.push_back({last,
                    {"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                     "testsrc2=size=480x270:rate=1:duration=12", "-frames:v", "12", "-q:v", "4",
                     "-start_number", "1", pattern}});
  }
  std::string font = fontFile();
  {
    // The store is locked only while the rows are read; the slow generation below runs without the
    // lock.
    std::lock_guard g(s.mutex());
    Stmt st(s.handle(), "SELECT id, title, hue FROM titles ORDER BY id");
    while (st.step()) {
      std::string id = std::to_string(st.i64(0));
      int hue = static_cast<int>(st.i64(2));
      jobs.push_back(picture((root / "images" / ("poster-" + id + ".jpg")).string(), 400, 600, hue,
                             st.text(1), 350, 320, font));
      // The backdrop takes the opposite hue of the poster: 200 gives 380 % 360 = 20.
      jobs.push_back(picture((root / "images" / ("backdrop-" + id + ".jpg")).string(), 960, 540,
                             (hue + 180) % 360, st.text(1), 760, 180, font));
    }
    Stmt ps(s.handle(), "SELECT id, name FROM people ORDER BY id");
    while (ps.step()) {
      std::string id = std::to_string(ps.i64(0));
      // People have no stored hue, so one is derived from the id and stays the same on each run:
      // id 13 gives 377 % 360 = 17.
      jobs.push_back(picture((root / "images" / ("person-" + id + ".jpg")).string(), 240, 360,
                             static_cast<int>(ps.i64(0) * 29 % 360), ps.text(1), 200, 160, font));
    }
  }
  int failed = runAll(std::move(jobs), 4);
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  // The stamp is written last and only when nothing failed. After a failure the next start runs
  // the list again and makes just what is absent.
  if (failed == 0) {
    std::ofstream(stamp) << kStamp << "\n";
    logLine("media: ready after " + std::to_string(seconds) + " s");
  } else {
    logLine("media: " + std::to_string(failed) + " file(s) could not be made; the next start tries again");
  }
  // Closing the descriptor releases the lock.
  if (lock >= 0) ::close(lock);
}

}  // namespace tb
