#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "services/playback/chromecast_discovery.h"
#include "toolkit/navigator.h"

class SnackBarHost;

// What the sheet calls: the casting service, or a test's stand-in.
struct ChromecastSheetServices {
    std::function<QCoro::Task<QList<ChromecastDevice>>()> discover;
    std::function<QCoro::Task<void>(ChromecastDevice, QString, QString)> play;
    static ChromecastSheetServices real();
};

// The cast sheet's state: a search for receivers (at creation and on refresh), the list it found,
// and one cast at a time shown as a busy row. A task still running when the sheet closes touches
// nothing and shows no snack bar.
class ChromecastPickerSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ChromecastPickerSheet::open")
    Q_PROPERTY(QString videoUrl READ videoUrl CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY changed)
    // One map per found device: displayName, endpoint ("address:port"), busy.
    Q_PROPERTY(QVariantList devices READ deviceRows NOTIFY changed)
    Q_PROPERTY(bool showList READ showList NOTIFY changed)
    // The search error or the no-device notice; empty while scanning or when there is a list.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY changed)
    Q_PROPERTY(QString connectingDeviceName READ connectingDeviceName NOTIFY changed)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString refreshTooltip READ refreshTooltip CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(double listHeightFraction READ listHeightFraction CONSTANT)

public:
    ChromecastPickerSheetState(QString videoUrl, QString title, QPointer<SnackBarHost> snackBars,
                               QObject *parent = nullptr);

    static const QString kHeading;
    static const QString kRefreshTooltip;
    static const QString kHint;
    static const QString kSearchErrorPrefix;
    static const QString kNoDevices;
    static const QString kSentPrefix;
    static const QString kCastErrorPrefix;

    QString videoUrl() const { return _videoUrl; }
    QString title() const { return _title; }
    bool isScanning() const { return _isScanning; }
    QVariantList deviceRows() const;
    bool showList() const;
    QString message() const;
    bool messageIsError() const { return !_isScanning && _scanError.has_value(); }
    QString connectingDeviceName() const { return _connectingDeviceName.value_or(QString()); }
    bool isConnecting() const { return _connectingDeviceName.has_value(); }
    QString heading() const { return kHeading; }
    QString refreshTooltip() const { return kRefreshTooltip; }
    QString hint() const { return kHint; }
    double listHeightFraction() const { return 0.45; }
    const std::optional<QList<ChromecastDevice>> &foundDevices() const { return _devices; }

    Q_INVOKABLE void scan();          // ignored while a search runs (the button is disabled then)
    Q_INVOKABLE void castTo(int row); // ignored for a busy row
    Q_INVOKABLE void close();

signals:
    void changed();

private:
    QCoro::Task<void> _scan();
    QCoro::Task<void> _castTo(ChromecastDevice device);

    QString _videoUrl;
    QString _title;
    QPointer<SnackBarHost> _snackBars;
    std::optional<QList<ChromecastDevice>> _devices;
    std::optional<QString> _scanError;
    bool _isScanning = true;
    bool _searchRunning = false;
    std::optional<QString> _connectingDeviceName;
};

// The player page's entry points to casting.
//
//   if (ChromecastPickerSheet::canCastUrl(ChromecastPickerSheet::urlToCast(resolved, videoUrl)))
//       ... offer the cast button ...
//   spawn(ChromecastPickerSheet::openFromPage(pageState, resolved, videoUrl, title));
//
// openFromPage checks the URL (a snack bar explains a local path), opens the sheet over the page
// on the page's navigator and completes when the sheet is closed.
namespace ChromecastPickerSheet {
inline const QString kTooltip = QStringLiteral("TV'ye gönder (Chromecast)");
inline const QString kNeedsHttp
    = QStringLiteral("Chromecast için http/https video adresi gerekir (yerel dosya desteklenmez).");
inline const QString kSource = QStringLiteral("qrc:/Tesmora/screens/video_player/ChromecastPickerSheet.qml");

// The URL that a cast sends: the one the player opened, else the page's own.
QString urlToCast(const QString &resolvedVideoUrl, const QString &videoUrl);
bool canCastUrl(const QString &url);
// The page's rule in one call (`_canChromecastUrl`).
bool canChromecast(const QString &resolvedVideoUrl, const QString &videoUrl);
// Whether the top bar offers the cast button: a movie or an episode (never a trailer) whose URL
// can be cast.
bool offersCastButton(bool isTrailer, const QString &resolvedVideoUrl, const QString &videoUrl);

// Pushes the sheet on `navigator` (its snack bars go to the navigator's host) and starts the
// search. The future completes when the sheet is closed.
Route::Future open(Navigator *navigator, const QString &videoUrl, const QString &title);
// `_openChromecastSheet` without its first step (showing the controls stays with the page).
// `page` is any object of the page (its state object or an item of its view).
QCoro::Task<void> openFromPage(QPointer<QObject> page, QString resolvedVideoUrl, QString videoUrl, QString title);

void setServicesForTesting(std::optional<ChromecastSheetServices> services);
} // namespace ChromecastPickerSheet
