/*
 * Sends player requests to libmpv strictly one at a time. Setting, commanding and getting each
 * append to one deque, and its front entry is submitted only when nothing is in flight. The
 * matching reply event empties that slot, runs a get's callback and submits the next entry.
 * Requests made while no handle is attached are dropped, a get's callback included.
 */
#include "services/playback/mpv_request_queue.h"

#include <utility>

void MpvRequestQueue::attach(void *handle)
{
    _handle = handle;
    _waiting.clear();
    // _nextId is not reset here, so a late reply to a dropped request cannot match the id of a
    // newer one.
    _inFlight.reset();
}

void MpvRequestQueue::set(const MpvProperty::Property &property, const QString &value)
{
    if (!_handle)
        return;
    _waiting.push_back({Request::Kind::Set, QString::fromLatin1(property.name), {value}, mpv::FormatString, {}});
    _sendNext();
}

void MpvRequestQueue::command(const QStringList &args)
{
    if (!_handle)
        return;
    _waiting.push_back({Request::Kind::Command, {}, args, mpv::FormatNone, {}});
    _sendNext();
}

void MpvRequestQueue::get(const MpvProperty::Property &property, Answer answer)
{
    if (!_handle)
        return;
    _waiting.push_back(
        {Request::Kind::Get, QString::fromLatin1(property.name), {}, property.format, std::move(answer)});
    _sendNext();
}

void MpvRequestQueue::_sendNext()
{
    // Goes round again only after a refused request, which leaves the slot empty; the first
    // accepted one ends the loop.
    while (!_inFlight && !_waiting.empty() && _handle) {
        Request request = std::move(_waiting.front());
        _waiting.pop_front();
        const quint64 id = _nextId++;
        int status = 0;
        switch (request.kind) {
        case Request::Kind::Set:
            status = _ffi->setPropertyStringAsync(_handle, request.name, request.args.value(0), id);
            break;
        case Request::Kind::Command:
            status = _ffi->commandAsync(_handle, request.args, id);
            break;
        case Request::Kind::Get:
            status = _ffi->getPropertyAsync(_handle, id, request.name, request.format);
            break;
        }
        // Not queued by libmpv: no answer will come, and nothing waits for one.
        if (status < 0)
            continue;
        _inFlightId = id;
        _inFlight = std::move(request);
    }
}

bool MpvRequestQueue::takeReply(const mpv::Event &event)
{
    if (!_inFlight || event.replyUserdata != _inFlightId)
        return false;
    // Moved to a local first: a request made inside the answer may refill _inFlight, which would
    // destroy the callback while it runs.
    Request answered = std::move(*_inFlight);
    _inFlight.reset();
    // What the answer asks for goes behind what already waits.
    if (answered.kind == Request::Kind::Get && event.eventId == mpv::EventGetPropertyReply && answered.answer)
        answered.answer(event.error, static_cast<const mpv::EventProperty *>(event.data));
    _sendNext();
    return true;
}
