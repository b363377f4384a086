/* A stand-in for libmpv's client library: records every call as a JSON line, replays a scripted
 * event queue and answers scripted property values (at once, or by reply events for the requests
 * that do not wait). Built twice: with and without mpv_command_string (FAKE_MPV_NO_COMMAND_STRING).
 *
 * Reordering mode (FAKE_MPV_REORDER=1 in the environment, or fake_mpv_set_reorder): as libmpv
 * allows, the requests that do not wait are carried out in another order than they were made.
 * They are kept until the client next waits for an event, then carried out (recorded, their
 * values read, their replies queued) last first. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Tests script properties and events through the fake_mpv_ functions, while the client under test
   calls the mpv_ functions against the same file-level state. Client calls other than setting the
   wakeup callback and waiting for an event are written to a growing text log, and reads are
   answered from the property table. A request that does not wait ends in a reply event, which goes
   to the queue or, while replies are held, to a side list. mpv_wait_event hands out one queued
   event per call, after carrying out deferred requests. Handles share this state and differ only
   in their wakeup callbacks. */
#define EXPORT __attribute__((visibility("default")))

/* The client reads what mpv_wait_event returns through its own declaration of the event, so the
   order and width of these fields must stay as libmpv lays them out. The same holds for the
   property, log message and node structs. */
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
    const char *prefix;
    const char *level;
    const char *text;
    int32_t log_level;
} fake_log_message;

typedef struct fake_node_list fake_node_list;
/* format tells which union member is valid: 1 for string, 4 for i64, 7 and 8 for list. */
typedef struct {
    union {
        char *string;
        int32_t flag;
        int64_t i64;
        double d;
        fake_node_list *list;
    } u;
    int32_t format;
} fake_node;
struct fake_node_list {
    int32_t num;
    fake_node *values;
    /* Runs parallel to values in a map (format 8) and stays NULL in an array (format 7). */
    char **keys;
};

/* The push functions fill this by position, so a field added or moved here changes the meaning of
   those initializers. Copying the struct hands over the owned value: only one copy may be passed
   to free_event. */
typedef struct {
    int32_t id;
    int32_t error;
    uint64_t reply;
    int32_t format;
    /* Zero means that the union holds nothing to read or free, whatever format says. */
    int has_value;
    union {
        double d;
        int32_t flag;
        int64_t i64;
        char *s;         /* owned */
        fake_node *node; /* owned */
    } value;
    fake_log_message log;
} queued_event;

#define MAX_EVENTS 4096
#define MAX_PROPS 512

static char *g_log;
static size_t g_log_len, g_log_cap;
static queued_event g_queue[MAX_EVENTS];
/* The pending events are g_queue[g_head] up to, but not including, g_queue[g_tail]. Both indexes
   only grow until fake_mpv_reset, so MAX_EVENTS bounds the events pushed between two resets, not
   just those waiting. */
static int g_head, g_tail;
static fake_event g_current;
static fake_event_property g_current_prop;
/* Holds the event last handed to the client, moved out of the queue, so that the pointers in
   g_current stay valid until the next wait. */
static queued_event g_current_src;
static char *g_prop_names[MAX_PROPS];
/* Parallel to g_prop_names. An entry may be NULL, which readers cannot tell from a property that
   was never scripted. */
static char *g_prop_values[MAX_PROPS];
static int g_prop_count;
static int g_create_fails;
static int g_initialize_status;
static int g_render_token;
static char *g_observed_names[64];
static uint64_t g_observed_replies[64];
static int32_t g_observed_formats[64];
static int g_observed_count;
static queued_event g_held[MAX_EVENTS];
static int g_held_count, g_holding;

#define MAX_HANDLES 16
/* Only the addresses of these elements matter: a handle is a pointer to one of them, and
   handle_index turns it back into a slot number. */
static int g_handles[MAX_HANDLES];
static int g_handle_next;
static void (*g_wakeup_cb[MAX_HANDLES])(void *);
static void *g_wakeup_ctx[MAX_HANDLES];

/* A request that does not wait, kept for the reordering mode. */
typedef struct {
    int kind; /* 0 set, 1 command, 2 get */
    uint64_t reply;
    /* The texts here are owned copies, since the caller's may be gone by the time the request is
       carried out. They are freed by carry_out_deferred, or by fake_mpv_reset if the client never
       waits again. */
    char *name;  /* set, get */
    char *value; /* set: the value as text */
    int format;  /* get */
    char **args; /* command, null-terminated */
} deferred_request;
static deferred_request g_deferred[MAX_EVENTS];
static int g_deferred_count;
static int g_reorder = -1; /* -1: not decided yet (the environment decides) */

/* Reads the environment once and keeps the answer until fake_mpv_reset puts back -1. Only the
   exact text "1" turns the mode on. */
static int reordering(void)
{
    if (g_reorder < 0) {
        const char *env = getenv("FAKE_MPV_REORDER");
        g_reorder = env && strcmp(env, "1") == 0;
    }
    return g_reorder;
}

/* The queue is not tied to a handle, so every slot with a callback is woken. The callbacks run on
   the caller's stack, inside the push or the request that triggered them. */
static void wake_clients(void)
{
    for (int i = 0; i < MAX_HANDLES; ++i)
        if (g_wakeup_cb[i])
            g_wakeup_cb[i](g_wakeup_ctx[i]);
}

static void append(const char *text)
{
    size_t n = strlen(text);
    if (g_log_len + n + 1 > g_log_cap) {
        /* The capacity counts the terminating null and doubles what is needed now. After a reset
           the capacity is 2; appending 5 characters needs 6 bytes, so it becomes 12. Growing may
           move the buffer, which ends the life of a pointer returned earlier by fake_mpv_log. */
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

/* A NULL argument leaves its key out of the record instead of writing null. */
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

/* The pointer belongs to the table and lasts until the property is set again or the fake is reset,
   so callers copy or parse it at once. */
static const char *find_prop(const char *name)
{
    for (int i = 0; i < g_prop_count; ++i)
        if (strcmp(g_prop_names[i], name) == 0)
            return g_prop_values[i];
    return NULL;
}

/* Frees what the node holds but not the node itself, because child nodes lie inside their list's
   values array. The owner of a separately allocated top node frees that afterwards, as free_event
   does. */
static void free_node(fake_node *n)
{
    if (!n)
        return;
    if (n->format == 1)
        free(n->u.string);
    if ((n->format == 7 || n->format == 8) && n->u.list) {
        for (int i = 0; i < n->u.list->num; ++i) {
            free_node(&n->u.list->values[i]);
            if (n->u.list->keys)
                free(n->u.list->keys[i]);
        }
        free(n->u.list->values);
        free(n->u.list->keys);
        free(n->u.list);
    }
}

static void free_event(queued_event *e)
{
    if (!e->has_value)
        return;
    if (e->format == 1)
        free(e->value.s);
    if (e->format == 6) {
        free_node(e->value.node);
        free(e->value.node);
    }
    /* Makes a second call harmless: mpv_wait_event frees g_current_src again on every wait, even
       when no new event has replaced it. */
    e->has_value = 0;
}

/* "track-list" as a node, built from the scripted "track-list/count" and "track-list/N/<key>"
 * values (an id is a number, the other keys texts); NULL without a count. */
static fake_node *track_list_node(void)
{
    const char *count_text = find_prop("track-list/count");
    if (!count_text)
        return NULL;
    int count = atoi(count_text);
    if (count < 0)
        count = 0;
    fake_node *top = calloc(1, sizeof *top);
    top->format = 7;
    top->u.list = calloc(1, sizeof *top->u.list);
    top->u.list->num = count;
    /* One spare element keeps the allocation from having size zero when the count is 0; the result
       is then an empty array, not NULL. */
    top->u.list->values = calloc((size_t)count + 1, sizeof(fake_node));
    static const char *const keys[] = {"type", "id", "title", "lang"};
    for (int i = 0; i < count; ++i) {
        fake_node *entry = &top->u.list->values[i];
        entry->format = 8;
        entry->u.list = calloc(1, sizeof *entry->u.list);
        entry->u.list->values = calloc(4, sizeof(fake_node));
        entry->u.list->keys = calloc(4, sizeof(char *));
        for (int k = 0; k < 4; ++k) {
            char name[64];
            snprintf(name, sizeof name, "track-list/%d/%s", i, keys[k]);
            const char *v = find_prop(name);
            if (!v)
                continue;
            /* num grows only for keys that were scripted, so the pairs stay packed. With just type
               "audio" and id "2" scripted, the entry has num 2: keys[0] is "type", keys[1] is "id"
               and values[1].u.i64 is 2. */
            const int n = entry->u.list->num++;
            entry->u.list->keys[n] = strdup(keys[k]);
            if (k == 1) {
                entry->u.list->values[n].format = 4;
                entry->u.list->values[n].u.i64 = strtoll(v, NULL, 10);
            } else {
                entry->u.list->values[n].format = 1;
                entry->u.list->values[n].u.string = strdup(v);
            }
        }
    }
    return top;
}

/* ---- control interface for the tests ---- */
EXPORT void fake_mpv_reset(void)
{
    free(g_log);
    g_log = NULL;
    g_log_len = g_log_cap = 0;
    append("");
    /* Entries before g_head have been moved out, and the last of them lives on in g_current_src.
       Freeing from index 0 would free their values twice. */
    for (int i = g_head; i < g_tail; ++i)
        free_event(&g_queue[i]);
    free_event(&g_current_src);
    g_head = g_tail = 0;
    for (int i = 0; i < g_held_count; ++i)
        free_event(&g_held[i]);
    g_held_count = g_holding = 0;
    for (int i = 0; i < g_observed_count; ++i)
        free(g_observed_names[i]);
    g_observed_count = 0;
    for (int i = 0; i < g_prop_count; ++i) {
        free(g_prop_names[i]);
        free(g_prop_values[i]);
    }
    g_prop_count = 0;
    g_create_fails = 0;
    g_initialize_status = 0;
    for (int i = 0; i < g_deferred_count; ++i) {
        free(g_deferred[i].name);
        free(g_deferred[i].value);
        if (g_deferred[i].args)
            for (char **a = g_deferred[i].args; *a; ++a)
                free(*a);
        free(g_deferred[i].args);
    }
    g_deferred_count = 0;
    g_reorder = -1;
}
EXPORT void fake_mpv_set_reorder(int reorder)
{
    g_reorder = reorder;
}
EXPORT int fake_mpv_reordering(void)
{
    return reordering();
}
EXPORT const char *fake_mpv_log(void)
{
    return g_log ? g_log : "";
}
EXPORT void fake_mpv_set_create_fails(int fails)
{
    g_create_fails = fails;
}
EXPORT void fake_mpv_set_initialize_status(int status)
{
    g_initialize_status = status;
}
/* Updates an existing name in place, so a name occurs once in the table. No change event is
   queued; a test sends that separately with fake_mpv_push_observed. New names beyond MAX_PROPS are
   ignored. */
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
    wake_clients();
}
EXPORT void fake_mpv_push_event(int32_t id)
{
    queued_event e = {id, 0, 0, 0, 0, {0}, {0}};
    push(e);
}
EXPORT void fake_mpv_push_double(uint64_t reply, double v)
{
    /* By position: event id, error, reply id, format, has_value, then the empty union and log
       message. Id 22 marks a property change throughout this code, and format 5 makes the client
       read a double. */
    queued_event e = {22, 0, reply, 5, 1, {0}, {0}};
    e.value.d = v;
    push(e);
}
EXPORT void fake_mpv_push_flag(uint64_t reply, int32_t v)
{
    queued_event e = {22, 0, reply, 3, 1, {0}, {0}};
    e.value.flag = v;
    push(e);
}
EXPORT void fake_mpv_push_int64(uint64_t reply, int64_t v)
{
    queued_event e = {22, 0, reply, 4, 1, {0}, {0}};
    e.value.i64 = v;
    push(e);
}
EXPORT void fake_mpv_push_no_value(uint64_t reply, int32_t format)
{
    queued_event e = {22, 0, reply, format, 0, {0}, {0}};
    push(e);
}
/* A change of a property the client observes, by name, in the format it asked for ("yes"/"no"
 * for a flag); a NULL value is a change to no value. Returns 0 when the property is not observed. */
EXPORT int fake_mpv_push_observed(const char *name, const char *value)
{
    /* The first observation with this name wins; a second one of the same property gets no event
       from this call. */
    for (int i = 0; i < g_observed_count; ++i) {
        if (strcmp(g_observed_names[i], name) != 0)
            continue;
        /* The reply id is the one given to mpv_observe_property, which lets the client match the
           change to its request. For example, a property observed as format 3 with reply 7 and
           pushed as "yes" arrives with reply 7 and flag 1. */
        queued_event e = {22, 0, g_observed_replies[i], g_observed_formats[i], value != NULL, {0}, {0}};
        if (!value)
            e.format = 0;
        else if (e.format == 1)
            e.value.s = strdup(value);
        else if (e.format == 3)
            e.value.flag = strcmp(value, "yes") == 0;
        else if (e.format == 4)
            e.value.i64 = strtoll(value, NULL, 10);
        else if (e.format == 5)
            e.value.d = strtod(value, NULL);
        push(e);
        return 1;
    }
    return 0;
}
/* The texts must outlive the event (tests pass literals). */
EXPORT void fake_mpv_push_log(const char *prefix, const char *text)
{
    queued_event e = {2, 0, 0, 0, 0, {0}, {prefix, "error", text, 20}};
    push(e);
}
/* Counts only what the next waits can take from the queue, not held replies or deferred requests. */
EXPORT int fake_mpv_pending_events(void)
{
    return g_tail - g_head;
}
/* While held, the replies to requests wait (a core busy elsewhere); releasing queues them in order. */
EXPORT void fake_mpv_hold_replies(int hold)
{
    g_holding = hold;
    if (hold)
        return;
    /* Uses push rather than push_reply, since these replies have already waited. Events pushed by
       a test in the meantime went straight to the queue and so come before them. */
    for (int i = 0; i < g_held_count; ++i)
        push(g_held[i]);
    g_held_count = 0;
}
static void push_reply(queued_event e)
{
    if (!g_holding)
        push(e);
    else if (g_held_count < MAX_EVENTS)
        g_held[g_held_count++] = e;
}

/* ---- the client API ---- */
static int handle_index(void *h)
{
    for (int i = 0; i < MAX_HANDLES; ++i)
        if (h == &g_handles[i])
            return i;
    return -1;
}
EXPORT void *mpv_create(void)
{
    log_call("mpv_create", NULL, NULL);
    if (g_create_fails)
        return NULL;
    /* Each handle its own, for its own wakeup callback. */
    const int i = g_handle_next++ % MAX_HANDLES;
    /* Slots are reused after MAX_HANDLES creations (the 17th handle gets slot 0), and an earlier
       owner's callback must not fire for the new one. */
    g_wakeup_cb[i] = NULL;
    return &g_handles[i];
}
EXPORT void mpv_set_wakeup_callback(void *h, void (*cb)(void *), void *d)
{
    const int i = handle_index(h);
    if (i < 0)
        return;
    g_wakeup_cb[i] = cb;
    g_wakeup_ctx[i] = d;
}
EXPORT int mpv_initialize(void *h)
{
    (void)h;
    log_call("mpv_initialize", NULL, NULL);
    return g_initialize_status;
}
EXPORT void mpv_terminate_destroy(void *h)
{
    const int i = handle_index(h);
    /* Cleared so that later pushes no longer call into a client that is going away. */
    if (i >= 0)
        g_wakeup_cb[i] = NULL;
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
    /* The caller gets its own copy and gives it back through mpv_free. */
    return v ? strdup(v) : NULL;
}
EXPORT int mpv_get_property(void *h, const char *name, int format, void *data)
{
    (void)h;
    char fmt[16];
    snprintf(fmt, sizeof fmt, "%d", format);
    log_call("mpv_get_property", name, fmt);
    const char *v = find_prop(name);
    /* Only format 4 is served here. In the failing case data is left untouched. */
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
static void log_command(const char *fn, const char **args)
{
    append("{\"fn\":");
    append_json_string(fn);
    append(",\"args\":[");
    for (int i = 0; args[i]; ++i) {
        if (i)
            append(",");
        append_json_string(args[i]);
    }
    append("]}\n");
}
EXPORT int mpv_command(void *h, const char **args)
{
    (void)h;
    log_command("mpv_command", args);
    return 0;
}

/* The requests that do not wait: recorded, then answered by a reply event in the queue, as libmpv
 * answers each of them (a reply id of 0 included); in the reordering mode, once the client waits. */
static void carry_out_command(uint64_t reply, const char **args)
{
    log_command("mpv_command_async", args);
    queued_event e = {5, 0, reply, 0, 0, {0}, {0}};
    push_reply(e);
}
static void carry_out_set(uint64_t reply, const char *name, const char *value)
{
    /* In the reordering mode this runs when the request is carried out, not when it was made, so
       the log shows the order of execution. */
    log_call("mpv_set_property_async", name, value);
    /* A scripted property takes the value written: a later read sees it. */
    for (int i = 0; i < g_prop_count; ++i)
        if (strcmp(g_prop_names[i], name) == 0)
            fake_mpv_set_property(name, value);
    queued_event e = {4, 0, reply, 0, 0, {0}, {0}};
    push_reply(e);
}
static void carry_out_get(uint64_t reply, const char *name, int format)
{
    char fmt[16];
    snprintf(fmt, sizeof fmt, "%d", format);
    log_call("mpv_get_property_async", name, fmt);
    /* Answered with the value scripted now: libmpv reads it when it takes the request. */
    queued_event e = {3, -10 /* property unavailable */, reply, 0, 0, {0}, {0}};
    const char *v = find_prop(name);
    if (format == 1 && v) {
        e.value.s = strdup(v);
    } else if (format == 4 && v) {
        e.value.i64 = strtoll(v, NULL, 10);
    } else if (format == 6 && strcmp(name, "track-list") == 0) {
        e.value.node = track_list_node();
    }
    if ((format == 1 && v) || (format == 4 && v) || (format == 6 && e.value.node)) {
        e.error = 0;
        e.format = format;
        e.has_value = 1;
    }
    push_reply(e);
}
static int defer(deferred_request r)
{
    if (g_deferred_count >= MAX_EVENTS)
        return -1;
    g_deferred[g_deferred_count++] = r;
    wake_clients();
    return 0;
}
/* Last made, first carried out. */
static void carry_out_deferred(void)
{
    const int n = g_deferred_count;
    g_deferred_count = 0;
    /* After set A, then get A, the get runs first: it answers with the old value, and its reply
       comes before that of the set. A client that relies on the order of its requests shows it
       here. */
    for (int i = n - 1; i >= 0; --i) {
        deferred_request *r = &g_deferred[i];
        if (r->kind == 0)
            carry_out_set(r->reply, r->name, r->value);
        else if (r->kind == 1)
            carry_out_command(r->reply, (const char **)r->args);
        else
            carry_out_get(r->reply, r->name, r->format);
        free(r->name);
        free(r->value);
        if (r->args)
            for (char **a = r->args; *a; ++a)
                free(*a);
        free(r->args);
    }
}
EXPORT int mpv_command_async(void *h, uint64_t reply, const char **args)
{
    (void)h;
    if (!reordering()) {
        carry_out_command(reply, args);
        return 0;
    }
    int n = 0;
    while (args[n])
        ++n;
    /* The extra zeroed element ends the copied array, which log_command and the freeing loops need
       to find its end. */
    deferred_request r = {1, reply, NULL, NULL, 0, calloc((size_t)n + 1, sizeof(char *))};
    for (int i = 0; i < n; ++i)
        r.args[i] = strdup(args[i]);
    return defer(r);
}
EXPORT int mpv_set_property_async(void *h, uint64_t reply, const char *name, int format, void *data)
{
    (void)h;
    char text[64];
    /* For format 1 data points to a pointer to the text. Doubles are written with %g, so 50.0 is
       recorded as "50" and 0.5 as "0.5"; other formats leave only a note of their number. */
    const char *value = text;
    if (format == 1)
        value = *(const char **)data;
    else if (format == 5)
        snprintf(text, sizeof text, "%g", *(double *)data);
    else
        snprintf(text, sizeof text, "<format %d>", format);
    if (!reordering()) {
        carry_out_set(reply, name, value);
        return 0;
    }
    /* libmpv copies the value before returning. */
    deferred_request r = {0, reply, strdup(name), strdup(value), 0, NULL};
    return defer(r);
}
EXPORT int mpv_get_property_async(void *h, uint64_t reply, const char *name, int format)
{
    (void)h;
    if (!reordering()) {
        carry_out_get(reply, name, format);
        return 0;
    }
    deferred_request r = {2, reply, strdup(name), NULL, format, NULL};
    return defer(r);
}
EXPORT int mpv_observe_property(void *h, uint64_t reply, const char *name, int format)
{
    (void)h;
    char buf[64];
    /* Packs both numbers into one logged text: reply 3 with format 5 is recorded as "3/5". */
    snprintf(buf, sizeof buf, "%llu/%d", (unsigned long long)reply, format);
    log_call("mpv_observe_property", name, buf);
    /* No first value is sent on observing, so the client sees a change only when a test pushes
       one. Observations beyond 64 are recorded in the log but cannot be pushed to. */
    if (g_observed_count < 64) {
        g_observed_names[g_observed_count] = strdup(name);
        g_observed_replies[g_observed_count] = reply;
        g_observed_formats[g_observed_count] = format;
        ++g_observed_count;
    }
    return 0;
}
EXPORT int mpv_request_log_messages(void *h, const char *level)
{
    (void)h;
    log_call("mpv_request_log_messages", level, NULL);
    return 0;
}
/* Never blocks, as the timeout is ignored: with nothing queued it returns an event with id 0. The
   returned struct is static and is overwritten by the next call. */
EXPORT fake_event *mpv_wait_event(void *h, double timeout)
{
    (void)h;
    (void)timeout;
    /* The previous event (and what it points to) lives until this call, as in libmpv. */
    free_event(&g_current_src);
    /* Must come before the test for an empty queue, so that replies to deferred requests can be
       delivered by this same call. */
    carry_out_deferred();
    memset(&g_current, 0, sizeof g_current);
    if (g_head == g_tail)
        return &g_current;
    g_current_src = g_queue[g_head++];
    g_current.event_id = g_current_src.id;
    g_current.error = g_current_src.error;
    g_current.reply_userdata = g_current_src.reply;
    if (g_current_src.id == 22 || g_current_src.id == 3) {
        /* The name is the same for every property, so a client has to tell them apart by
           reply_userdata. */
        g_current_prop.name = "prop";
        g_current_prop.format = g_current_src.format;
        /* A node is passed by its own pointer. For other formats the address of the union is
           passed, so a text reaches the client as a pointer to a char pointer and a number as a
           pointer to the number. */
        g_current_prop.data = !g_current_src.has_value    ? NULL
                              : g_current_src.format == 6 ? (void *)g_current_src.value.node
                                                          : (void *)&g_current_src.value;
        g_current.data = &g_current_prop;
    } else if (g_current_src.id == 2) {
        g_current.data = &g_current_src.log;
    }
    return &g_current;
}
EXPORT void mpv_free(void *p)
{
    log_call("mpv_free", p ? "ptr" : "null", NULL);
    /* Pairs with the strdup in mpv_get_property_string; the log tells only whether the pointer was
       null. */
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
    /* The callback is not kept, so the fake never asks for a redraw by itself. */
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
