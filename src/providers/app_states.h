#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class AuthProvider;
class DownloadProvider;
class WatchlistProvider;

// The application root's state objects. The root registers them in a fixed order; none is created
// until something first asks for it (creating the catalogue state early would start its loading
// and refresh on the update and login screens). They live until the registry is destroyed.
// Screens reach them through AppStates::current().
class AppStates : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QObject *(QObject *parent)>;

    explicit AppStates(QObject *parent = nullptr);
    ~AppStates() override;

    // Registers a state object under `name`; the order of registration is kept.
    void registerState(const QString &name, Factory factory);
    // The object of `name`, created at its first request; null when unknown or its factory gave none.
    QObject *get(const QString &name);
    bool isCreated(const QString &name) const;
    QStringList registered() const;
    QStringList created() const; // in order of creation

    // The registry of the running root (the latest one alive); null before the root exists.
    static AppStates *current();

    // The registered AuthProvider (created at first use); throws StateError without a root.
    static AuthProvider *auth();

private:
    struct Entry {
        QString name;
        Factory factory;
        QPointer<QObject> object;
    };
    std::vector<Entry> _entries;
    QStringList _created;
};
