// Measures, for each program, the time from spawning it to the X server mapping its first
// top-level window (MapNotify on the root), over several interleaved runs; prints the medians
// and the ratio program / reference.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <poll.h>
#include <vector>

extern char **environ;

namespace {
using Clock = std::chrono::steady_clock;

double timeToMap(xcb_connection_t *c, const char *program, const char *home)
{
    // Drain old events.
    while (xcb_generic_event_t *e = xcb_poll_for_event(c))
        free(e);

    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string("XDG_DATA_HOME=") + home + "/data");
    env.push_back(std::string("XDG_CONFIG_HOME=") + home + "/config");
    env.push_back(std::string("XDG_CACHE_HOME=") + home + "/cache");
    std::vector<char *> envp;
    for (auto &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(program), nullptr};

    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0) {
        std::perror("posix_spawn");
        std::exit(2);
    }
    double ms = -1;
    const int fd = xcb_get_file_descriptor(c);
    while (ms < 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            break; // timed out
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && ms < 0)
                ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            free(e);
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X server (run under xvfb-run)\n");
        return 2;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    char home[] = "/tmp/bench_startup_XXXXXX";
    if (!mkdtemp(home))
        return 2;

    std::vector<double> app, ref;
    // One warm-up run each (page cache), then interleaved runs.
    timeToMap(c, TESMORA_REFERENCE_PATH, home);
    timeToMap(c, TESMORA_APP_PATH, home);
    for (int i = 0; i < runs; ++i) {
        ref.push_back(timeToMap(c, TESMORA_REFERENCE_PATH, home));
        app.push_back(timeToMap(c, TESMORA_APP_PATH, home));
    }
    for (double v : ref)
        if (v < 0) { std::fprintf(stderr, "the reference never showed a window\n"); return 1; }
    for (double v : app)
        if (v < 0) { std::fprintf(stderr, "the program never showed a window\n"); return 1; }
    const double a = median(app), r = median(ref);
    std::printf("startup to window shown (median of %d): program %.1f ms, reference %.1f ms, ratio %.2f\n",
                runs, a, r, a / r);
    xcb_disconnect(c);
    return 0;
}
