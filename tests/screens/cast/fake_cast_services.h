#pragma once
// A stand-in for the casting service whose searches and casts finish when the test says so.
#include "screens/video_player/chromecast_picker_sheet.h"
#include "services/playback/chromecast_sender.h"
#include "utils/errors.h"

#include <QList>
#include <memory>

struct FakeCastServices {
    // The task resumes on a later turn of the event loop, as a real answer would.
    struct Pending {
        OneShot done;
        std::optional<QString> error;
        QList<ChromecastDevice> devices;
        ChromecastDevice device;
        QString url, title;
        void succeed(QList<ChromecastDevice> d = {}) { devices = std::move(d), done.fire(); }
        void fail(const QString &message) { error = message, done.fire(); }
    };
    QList<std::shared_ptr<Pending>> searches;
    QList<std::shared_ptr<Pending>> casts;

    static QCoro::Task<QList<ChromecastDevice>> finish(std::shared_ptr<Pending> p)
    {
        co_await p->done.wait();
        if (p->error)
            throw PlainException(*p->error);
        co_return QList<ChromecastDevice>(p->devices); // a copy: co_return would move it out
    }

    FakeCastServices()
    {
        ChromecastSheetServices s;
        s.discover = [this] {
            auto p = std::make_shared<Pending>();
            searches << p;
            return finish(p);
        };
        s.play = [this](ChromecastDevice d, QString url, QString title) {
            auto p = std::make_shared<Pending>();
            p->device = d, p->url = url, p->title = title;
            casts << p;
            return
                [](QCoro::Task<QList<ChromecastDevice>> t) -> QCoro::Task<void> { co_await std::move(t); }(finish(p));
        };
        ChromecastPickerSheet::setServicesForTesting(s);
    }
    ~FakeCastServices() { ChromecastPickerSheet::setServicesForTesting(std::nullopt); }
};

inline ChromecastDevice castDevice(const QString &name, const QString &address = "192.168.1.20", quint16 port = 8009)
{
    return {name + "-svc", name, QHostAddress(address), port};
}
