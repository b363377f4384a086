#pragma once
#include "services/playback/mpv_ffi.h"
#include "services/playback/mpv_properties.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

// The player's requests to libmpv, in the order they were made. libmpv may reorder requests that
// do not wait, so each one goes out only once libmpv has answered the one before (its reply
// event); none of them waits for libmpv's core, so neither does the thread that draws.
class MpvRequestQueue {
public:
    explicit MpvRequestQueue(MpvFfi *ffi) : _ffi(ffi) {}

    // Requests go to this handle from now on; whatever waited for an earlier one is dropped.
    void attach(void *handle);

    void set(const MpvProperty::Property &property, const QString &value);
    void command(const QStringList &args);
    // `answer` gets libmpv's status and the value (null when it has none) once every request
    // made before this one has been answered; it is called inside the event poll.
    using Answer = std::function<void(int error, const mpv::EventProperty *value)>;
    void get(const MpvProperty::Property &property, Answer answer);

    // Takes a reply event; true when it answered this queue's request (the next one goes out).
    bool takeReply(const mpv::Event &event);

    // Nothing waits to be sent or answered.
    bool idle() const { return !_inFlight && _waiting.empty(); }

private:
    struct Request {
        enum class Kind { Set, Command, Get } kind;
        QString name;
        QStringList args; // Set: the value; Command: the arguments
        int format = mpv::FormatNone;
        Answer answer;
    };
    void _sendNext();

    MpvFfi *_ffi;
    void *_handle = nullptr;
    std::deque<Request> _waiting;
    std::optional<Request> _inFlight;
    quint64 _inFlightId = 0;
    quint64 _nextId = 1000; // above the observation ids
};
