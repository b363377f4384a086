#pragma once
#include "toolkit/snack_bar_host.h"
#include <QColor>
#include <QString>
#include <QUrl>

class QObject;

// The small rules the account pages share (their routes are in screens/routes.h).
namespace AuthPages {
// The logo image, or an empty URL when the asset is not built in (the pages then draw their
// fallback icon instead of asking the image loader for a missing file).
QUrl logoSource();

// Shows a snack bar on the host of the page `from` belongs to; false when there is none.
bool showSnackBar(const QObject *from, const QString &text, const QColor &background, int durationMs);
bool showSnackBar(const QObject *from, SnackBar bar);

inline const QColor kRed {0xFFF44336};
inline const QColor kGreen {0xFF4CAF50};
inline const QColor kDarkRed {0xFFB71C1C};
} // namespace AuthPages
