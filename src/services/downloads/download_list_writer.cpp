#include "services/downloads/download_list_writer.h"

#include "utils/log.h"

#include <QFile>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void warnNotSaved(const std::string &path, int error)
{
    // Qt's logging is safe from any thread; the list in memory stays, the next save tries again.
    qCWarning(lcDownloads) << "download list not saved:" << QString::fromStdString(path)
                           << QString::fromLocal8Bit(std::strerror(error));
}

// Written beside, synced, renamed over, folder synced. Plain POSIX and the log: no Qt object here.
void writeDurably(const std::string &path, const QByteArray &text)
{
    const std::string temp = path + ".saving";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        warnNotSaved(path, errno);
        return;
    }
    bool ok = true;
    for (qsizetype at = 0; ok && at < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + at, size_t(text.size() - at));
        if (n > 0)
            at += n;
        else if (n == 0 || errno != EINTR)
            ok = false;
    }
    ok = ok && ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        warnNotSaved(path, errno);
        ::unlink(temp.c_str());
        return;
    }
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir); // the rename itself
        ::close(dir);
    }
}

class Writer {
public:
    static Writer &instance()
    {
        // Destroyed at exit after what is queued is written (a save at shutdown is not lost).
        static Writer writer;
        return writer;
    }

    void write(std::string path, QByteArray text)
    {
        {
            std::lock_guard lock(_mutex);
            _queue[std::move(path)] = std::move(text);
        }
        _wake.notify_all();
    }

    void flush(const std::string &path)
    {
        std::unique_lock lock(_mutex);
        _wake.wait(lock, [&] { return !_queue.contains(path) && !_busy.contains(path); });
    }

    ~Writer()
    {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        _thread.join();
    }

private:
    Writer() : _thread([this] { run(); }) {}

    void run()
    {
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [&] { return _stop || !_queue.empty(); });
            if (_queue.empty())
                return; // stopping, nothing left
            auto node = _queue.extract(_queue.begin());
            _busy.insert(node.key());
            lock.unlock();
            writeDurably(node.key(), node.mapped());
            lock.lock();
            _busy.erase(node.key());
            _wake.notify_all();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::map<std::string, QByteArray> _queue; // path -> the last text saved for it
    std::set<std::string> _busy;
    bool _stop = false;
    std::thread _thread; // last: starts once the rest is made
};

} // namespace

void DownloadListWriter::write(const QString &path, QByteArray text)
{
    Writer::instance().write(QFile::encodeName(path).toStdString(), std::move(text));
}

void DownloadListWriter::flush(const QString &path)
{
    Writer::instance().flush(QFile::encodeName(path).toStdString());
}
