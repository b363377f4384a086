/* A stand-in for libmpv's client library: records every call as a JSON line, replays a scripted
 * event queue and answers scripted property values. Built twice: with and without
 * mpv_command_string (FAKE_MPV_NO_COMMAND_STRING). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct {
    int32_t event_id;
    int32_t error;
    uint64_t reply_userdata;
    void *data;
} fake_event;
typedef struct {
    const char *name;
    int32_t format;
    void *data;
} fake_event_property;

typedef struct {
    int32_t id;
    uint64_t reply;
    int32_t format;
    int has_value;
    union {
        double d;
        int32_t flag;
        int64_t i64;
    } value;
} queued_event;

#define MAX_EVENTS 4096
#define MAX_PROPS 512

static char *g_log;
static size_t g_log_len, g_log_cap;
static queued_event g_queue[MAX_EVENTS];
static int g_head, g_tail;
static fake_event g_current;
static fake_event_property g_current_prop;
static queued_event g_current_src;
static char *g_prop_names[MAX_PROPS];
static char *g_prop_values[MAX_PROPS];
static int g_prop_count;
static int g_create_fails;
static int g_initialize_status;
static int g_handle_token;
static int g_render_token;

static void append(const char *text)
{
    size_t n = strlen(text);
    if (g_log_len + n + 1 > g_log_cap) {
        g_log_cap = (g_log_len + n + 1) * 2;
        g_log = realloc(g_log, g_log_cap);
    }
    memcpy(g_log + g_log_len, text, n + 1);
    g_log_len += n;
}

static void append_json_string(const char *s)
{
    if (!s) {
        append("null");
        return;
    }
    append("\"");
    char buf[8];
    for (const unsigned char *p = (const unsigned char *)s; *p; ++p) {
        if (*p == '"' || *p == '\\') {
            buf[0] = '\\';
            buf[1] = (char)*p;
            buf[2] = 0;
        } else if (*p < 0x20) {
            snprintf(buf, sizeof buf, "\\u%04x", *p);
        } else {
            buf[0] = (char)*p;
            buf[1] = 0;
        }
        append(buf);
    }
    append("\"");
}

static void log_call(const char *fn, const char *a, const char *b)
{
    append("{\"fn\":");
    append_json_string(fn);
    if (a) {
        append(",\"a\":");
        append_json_string(a);
    }
    if (b) {
        append(",\"b\":");
        append_json_string(b);
    }
    append("}\n");
}

static const char *find_prop(const char *name)
{
    for (int i = 0; i < g_prop_count; ++i)
        if (strcmp(g_prop_names[i], name) == 0)
            return g_prop_values[i];
    return NULL;
}

/* ---- control interface for the tests ---- */
EXPORT void fake_mpv_reset(void)
{
    free(g_log);
    g_log = NULL;
    g_log_len = g_log_cap = 0;
    append("");
    g_head = g_tail = 0;
    for (int i = 0; i < g_prop_count; ++i) {
        free(g_prop_names[i]);
        free(g_prop_values[i]);
    }
    g_prop_count = 0;
    g_create_fails = 0;
    g_initialize_status = 0;
}
EXPORT const char *fake_mpv_log(void) { return g_log ? g_log : ""; }
EXPORT void fake_mpv_set_create_fails(int fails) { g_create_fails = fails; }
EXPORT void fake_mpv_set_initialize_status(int status) { g_initialize_status = status; }
EXPORT void fake_mpv_set_property(const char *name, const char *value)
{
    for (int i = 0; i < g_prop_count; ++i)
        if (strcmp(g_prop_names[i], name) == 0) {
            free(g_prop_values[i]);
            g_prop_values[i] = value ? strdup(value) : NULL;
            return;
        }
    if (g_prop_count < MAX_PROPS) {
        g_prop_names[g_prop_count] = strdup(name);
        g_prop_values[g_prop_count] = value ? strdup(value) : NULL;
        ++g_prop_count;
    }
}
static void push(queued_event e)
{
    if (g_tail < MAX_EVENTS)
        g_queue[g_tail++] = e;
}
EXPORT void fake_mpv_push_event(int32_t id)
{
    queued_event e = {id, 0, 0, 0, {0}};
    push(e);
}
EXPORT void fake_mpv_push_double(uint64_t reply, double v)
{
    queued_event e = {22, reply, 5, 1, {0}};
    e.value.d = v;
    push(e);
}
EXPORT void fake_mpv_push_flag(uint64_t reply, int32_t v)
{
    queued_event e = {22, reply, 3, 1, {0}};
    e.value.flag = v;
    push(e);
}
EXPORT void fake_mpv_push_int64(uint64_t reply, int64_t v)
{
    queued_event e = {22, reply, 4, 1, {0}};
    e.value.i64 = v;
    push(e);
}
EXPORT void fake_mpv_push_no_value(uint64_t reply, int32_t format)
{
    queued_event e = {22, reply, format, 0, {0}};
    push(e);
}
EXPORT int fake_mpv_pending_events(void) { return g_tail - g_head; }

/* ---- the client API ---- */
EXPORT void *mpv_create(void)
{
    log_call("mpv_create", NULL, NULL);
    return g_create_fails ? NULL : &g_handle_token;
}
EXPORT int mpv_initialize(void *h)
{
    (void)h;
    log_call("mpv_initialize", NULL, NULL);
    return g_initialize_status;
}
EXPORT void mpv_terminate_destroy(void *h)
{
    (void)h;
    log_call("mpv_terminate_destroy", NULL, NULL);
}
EXPORT int mpv_set_option_string(void *h, const char *name, const char *value)
{
    (void)h;
    log_call("mpv_set_option_string", name, value);
    return 0;
}
EXPORT int mpv_set_property_string(void *h, const char *name, const char *value)
{
    (void)h;
    log_call("mpv_set_property_string", name, value);
    return 0;
}
EXPORT char *mpv_get_property_string(void *h, const char *name)
{
    (void)h;
    log_call("mpv_get_property_string", name, NULL);
    const char *v = find_prop(name);
    return v ? strdup(v) : NULL;
}
EXPORT int mpv_get_property(void *h, const char *name, int format, void *data)
{
    (void)h;
    char fmt[16];
    snprintf(fmt, sizeof fmt, "%d", format);
    log_call("mpv_get_property", name, fmt);
    const char *v = find_prop(name);
    if (!v || format != 4)
        return -10; /* property unavailable */
    *(int64_t *)data = strtoll(v, NULL, 10);
    return 0;
}
#ifndef FAKE_MPV_NO_COMMAND_STRING
EXPORT int mpv_command_string(void *h, const char *args)
{
    (void)h;
    log_call("mpv_command_string", args, NULL);
    return 0;
}
#endif
EXPORT int mpv_command(void *h, const char **args)
{
    (void)h;
    append("{\"fn\":\"mpv_command\",\"args\":[");
    for (int i = 0; args[i]; ++i) {
        if (i)
            append(",");
        append_json_string(args[i]);
    }
    append("]}\n");
    return 0;
}
EXPORT int mpv_observe_property(void *h, uint64_t reply, const char *name, int format)
{
    (void)h;
    char buf[64];
    snprintf(buf, sizeof buf, "%llu/%d", (unsigned long long)reply, format);
    log_call("mpv_observe_property", name, buf);
    return 0;
}
EXPORT int mpv_request_log_messages(void *h, const char *level)
{
    (void)h;
    log_call("mpv_request_log_messages", level, NULL);
    return 0;
}
EXPORT fake_event *mpv_wait_event(void *h, double timeout)
{
    (void)h;
    (void)timeout;
    memset(&g_current, 0, sizeof g_current);
    if (g_head == g_tail)
        return &g_current;
    g_current_src = g_queue[g_head++];
    g_current.event_id = g_current_src.id;
    g_current.reply_userdata = g_current_src.reply;
    if (g_current_src.id == 22) {
        g_current_prop.name = "prop";
        g_current_prop.format = g_current_src.format;
        g_current_prop.data = g_current_src.has_value ? (void *)&g_current_src.value : NULL;
        g_current.data = &g_current_prop;
    }
    return &g_current;
}
EXPORT void mpv_free(void *p)
{
    log_call("mpv_free", p ? "ptr" : "null", NULL);
    free(p);
}
EXPORT int mpv_render_context_create(void **ctx, void *h, void *params)
{
    (void)h;
    (void)params;
    log_call("mpv_render_context_create", NULL, NULL);
    *ctx = &g_render_token;
    return 0;
}
EXPORT void mpv_render_context_set_update_callback(void *ctx, void (*cb)(void *), void *cb_ctx)
{
    (void)ctx;
    (void)cb_ctx;
    log_call("mpv_render_context_set_update_callback", cb ? "set" : "cleared", NULL);
}
EXPORT int mpv_render_context_render(void *ctx, void *params)
{
    (void)ctx;
    (void)params;
    log_call("mpv_render_context_render", NULL, NULL);
    return 0;
}
EXPORT void mpv_render_context_free(void *ctx)
{
    (void)ctx;
    log_call("mpv_render_context_free", NULL, NULL);
}
