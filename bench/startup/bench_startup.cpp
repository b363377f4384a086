// Measures, for each program, the time from spawning it to its own window (the top-level window
// whose _NET_WM_PID is the spawned process) showing its first drawn frame: the window's centre
// pixel turning the background colour both programs paint (#0f0f23). Several interleaved runs;
// prints the medians, the time to the map as well, and the ratio program / reference last, against
// the faster of the reference's two scene-graph backends.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint32_t kBackground = 0x0f0f23;

struct Times {
    double mapped = -1;
    double drawn = -1;
};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

long windowPid(xcb_connection_t *c, xcb_window_t w, xcb_atom_t pidAtom)
{
    xcb_get_property_reply_t *r
        = xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    long pid = -1;
    if (r && xcb_get_property_value_length(r) >= 4)
        pid = long(*static_cast<uint32_t *>(xcb_get_property_value(r)));
    free(r);
    return pid;
}

bool showsBackground(xcb_connection_t *c, xcb_window_t w)
{
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!g)
        return false;
    const int16_t x = int16_t(g->width / 2), y = int16_t(g->height / 2);
    free(g);
    xcb_get_image_reply_t *img
        = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, x, y, 1, 1, ~0u), nullptr);
    if (!img)
        return false;
    bool match = false;
    if (xcb_get_image_data_length(img) >= 4) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, xcb_get_image_data(img), 4);
        pixel &= 0xffffff;
        auto near = [](uint32_t a, uint32_t b) { return a > b ? a - b <= 2 : b - a <= 2; };
        match = near(pixel >> 16, kBackground >> 16) && near((pixel >> 8) & 0xff, (kBackground >> 8) & 0xff)
                && near(pixel & 0xff, kBackground & 0xff);
    }
    free(img);
    return match;
}

Times timeToFirstFrame(xcb_connection_t *c, xcb_atom_t pidAtom, const char *program, const char *home,
                       const char *extraEnv = nullptr)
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
    if (extraEnv)
        env.emplace_back(extraEnv);
    std::vector<char *> envp;
    for (auto &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(program), nullptr};

    const auto start = Clock::now();
    auto msNow = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0) {
        std::perror("posix_spawn");
        std::exit(2);
    }
    Times t;
    xcb_window_t own = XCB_WINDOW_NONE;
    const int fd = xcb_get_file_descriptor(c);
    while (t.drawn < 0 && msNow() < 20000) {
        if (own == XCB_WINDOW_NONE) {
            pollfd p {fd, POLLIN, 0};
            if (poll(&p, 1, 100) < 0)
                break;
        }
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && own == XCB_WINDOW_NONE) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(e);
                if (windowPid(c, map->window, pidAtom) == pid) {
                    own = map->window;
                    t.mapped = msNow();
                }
            }
            free(e);
        }
        if (own != XCB_WINDOW_NONE) {
            if (showsBackground(c, own))
                t.drawn = msNow();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    // [runs] [--short]: --short is one run, for the check that the bench still measures.
    int runs = 7;
    for (int i = 1; i < argc; ++i)
        runs = std::strcmp(argv[i], "--short") == 0 ? 1 : std::max(1, std::atoi(argv[i]));
    // Qt's accessibility bridge connects to the session bus as the first item is laid out; without
    // one, libdbus launches a bus first (about 100 ms here). A desktop session always has one.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        std::fprintf(stderr, "no session bus: the program's first frame includes starting one (run under "
                             "dbus-run-session, as on a desktop)\n");
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X server (run under xvfb-run)\n");
        return 2;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");

    char home[] = "/tmp/bench_startup_XXXXXX";
    if (!mkdtemp(home))
        return 2;

    // The reference twice: as Qt chooses by default (OpenGL, on this machine's software rasteriser),
    // and on the software scene graph, which is what the program picks without a graphics device.
    // The headline takes the faster of the two.
    const char *softwareBackend = "QT_QUICK_BACKEND=software";
    std::vector<double> appMap, appDrawn, refMap, refDrawn, swMap, swDrawn;
    // One warm-up run each (page cache), then interleaved runs.
    timeToFirstFrame(c, pidAtom, TESMORA_REFERENCE_PATH, home);
    timeToFirstFrame(c, pidAtom, TESMORA_REFERENCE_PATH, home, softwareBackend);
    timeToFirstFrame(c, pidAtom, TESMORA_APP_PATH, home);
    for (int i = 0; i < runs; ++i) {
        const Times r = timeToFirstFrame(c, pidAtom, TESMORA_REFERENCE_PATH, home);
        const Times s = timeToFirstFrame(c, pidAtom, TESMORA_REFERENCE_PATH, home, softwareBackend);
        const Times a = timeToFirstFrame(c, pidAtom, TESMORA_APP_PATH, home);
        if (r.drawn < 0 || s.drawn < 0) {
            std::fprintf(stderr, "the reference never showed its first frame\n");
            return 1;
        }
        if (a.drawn < 0) {
            std::fprintf(stderr, "the program never showed its first frame\n");
            return 1;
        }
        std::printf("run %d: program mapped %.1f ms, drawn %.1f ms; reference mapped %.1f ms, drawn %.1f ms; "
                    "reference on the software scene graph mapped %.1f ms, drawn %.1f ms\n",
                    i + 1, a.mapped, a.drawn, r.mapped, r.drawn, s.mapped, s.drawn);
        appMap.push_back(a.mapped);
        appDrawn.push_back(a.drawn);
        refMap.push_back(r.mapped);
        refDrawn.push_back(r.drawn);
        swMap.push_back(s.mapped);
        swDrawn.push_back(s.drawn);
    }
    std::printf("window mapped (median of %d): program %.1f ms, reference %.1f ms (software scene graph %.1f ms)\n",
                runs, median(appMap), median(refMap), median(swMap));
    std::printf("first frame, reference as Qt chooses: %.1f ms; on the software scene graph: %.1f ms\n",
                median(refDrawn), median(swDrawn));
    const double a = median(appDrawn), r = std::min(median(refDrawn), median(swDrawn));
    std::printf("start to first frame shown (median of %d): program %.1f ms, reference %.1f ms (the faster "
                "reference), ratio %.2f (aim: at most 1.30)\n",
                runs, a, r, a / r);
    xcb_disconnect(c);
    return 0;
}
