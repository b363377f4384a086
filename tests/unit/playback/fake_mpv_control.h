#pragma once
// Drives the fake libmpv from a test: loads it by full path and reaches its control functions.
#include "services/playback/mpv_ffi.h"
#include "utils/json.h"

#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

struct FakeMpv {
    void *lib = nullptr;
    void (*reset)() = nullptr;
    const char *(*log)() = nullptr;
    void (*setCreateFails)(int) = nullptr;
    void (*setInitializeStatus)(int) = nullptr;
    void (*setProperty)(const char *, const char *) = nullptr;
    void (*pushEvent)(int32_t) = nullptr;
    void (*pushDouble)(uint64_t, double) = nullptr;
    void (*pushFlag)(uint64_t, int32_t) = nullptr;
    void (*pushInt64)(uint64_t, int64_t) = nullptr;
    void (*pushNoValue)(uint64_t, int32_t) = nullptr;
    void (*pushLog)(const char *, const char *) = nullptr;
    int (*pushObserved)(const char *, const char *) = nullptr;
    int (*pendingEvents)() = nullptr;
    void (*holdReplies)(int) = nullptr;
    // Reordering mode: the requests that do not wait are carried out last first when the client
    // next waits for an event (FAKE_MPV_REORDER=1 turns it on for a whole run).
    void (*setReorder)(int) = nullptr;
    int (*reordering)() = nullptr;

    FakeMpv()
    {
        MpvFfi::setLibraryPathForTesting(QStringLiteral(FAKE_MPV_PATH));
        lib = dlopen(FAKE_MPV_PATH, RTLD_NOW);
        EXPECT_NE(lib, nullptr);
        bind("fake_mpv_reset", reset);
        bind("fake_mpv_log", log);
        bind("fake_mpv_set_create_fails", setCreateFails);
        bind("fake_mpv_set_initialize_status", setInitializeStatus);
        bind("fake_mpv_set_property", setProperty);
        bind("fake_mpv_push_event", pushEvent);
        bind("fake_mpv_push_double", pushDouble);
        bind("fake_mpv_push_flag", pushFlag);
        bind("fake_mpv_push_int64", pushInt64);
        bind("fake_mpv_push_no_value", pushNoValue);
        bind("fake_mpv_push_log", pushLog);
        bind("fake_mpv_push_observed", pushObserved);
        bind("fake_mpv_pending_events", pendingEvents);
        bind("fake_mpv_hold_replies", holdReplies);
        bind("fake_mpv_set_reorder", setReorder);
        bind("fake_mpv_reordering", reordering);
        reset();
        logOffset = 0;
    }
    ~FakeMpv()
    {
        MpvFfi::setLibraryPathForTesting(QString());
        dlclose(lib);
    }
    template<typename F> void bind(const char *name, F &target)
    {
        target = reinterpret_cast<F>(dlsym(lib, name));
        ASSERT_NE(target, nullptr) << name;
    }

    // Every recorded call, optionally only those of one function.
    std::vector<Json> calls(const std::string &fn = {}) const
    {
        std::vector<Json> out;
        std::string text = std::string(log()).substr(logOffset);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            Json j = Json::parse(text.substr(start, end - start));
            if (fn.empty() || j["fn"] == fn)
                out.push_back(j);
            start = end + 1;
        }
        return out;
    }
    // The (name, value) pairs of one setter, in call order.
    std::vector<std::pair<std::string, std::string>> pairs(const std::string &fn) const
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const Json &j : calls(fn))
            out.emplace_back(j["a"].get<std::string>(), j["b"].is_null() ? "<null>" : j["b"].get<std::string>());
        return out;
    }
    // Forgets the calls so far (scripted properties and events stay), once the players' requests
    // made so far have been carried out (`settleClients`, when a test sets it).
    void clearLog()
    {
        if (settleClients)
            settleClients();
        logOffset = std::string(log()).size();
    }
    std::function<void()> settleClients;
    size_t logOffset = 0;
};
