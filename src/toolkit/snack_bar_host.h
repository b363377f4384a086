#pragma once
#include <QColor>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>

// One snack bar: a text on a coloured strip at the bottom of the frame, shown for a while, with an
// optional action button.
struct SnackBar {
    QString text;
    QColor background = QColor(0xFF323232);
    int durationMs = 4000;
    QString actionLabel; // no action when empty
    std::function<void()> onAction;
    QString icon;          // leading icon (a ThemeIcon name, drawn white); none when empty
    int weight = 400;      // text weight (600: semi-bold)
    bool floating = false; // a rounded card inset by `margin` instead of a full-width strip
    int margin = 16;       // floating only: the gap to the frame's sides and bottom
    int radius = 0;        // floating only: the corner radius; 0 for the theme's
    int maxLines = 0;      // 0: no limit; otherwise the text is cut with an ellipsis
};

// The frame's snack-bar host. One snack bar is shown at a time: showing another replaces the one
// on screen at once (its timer is dropped). The drawing is SnackBarView.qml, bound to these
// properties. Reach it from C++ with SnackBarHost::of(object) (through the page's navigator).
class SnackBarHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(bool hasAction READ hasAction NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(int weight READ weight NOTIFY changed)
    Q_PROPERTY(bool floating READ floating NOTIFY changed)
    Q_PROPERTY(int margin READ margin NOTIFY changed)
    Q_PROPERTY(int radius READ radius NOTIFY changed)
    Q_PROPERTY(int maxLines READ maxLines NOTIFY changed)

public:
    explicit SnackBarHost(QQuickItem *parent = nullptr);

    void show(SnackBar bar);
    Q_INVOKABLE void showText(const QString &text, const QColor &background = QColor(0xFF323232),
                              int durationMs = 4000);
    Q_INVOKABLE void hide();          // the current one, if any
    Q_INVOKABLE void triggerAction(); // runs the action, then hides

    bool isShown() const { return _shown; }
    QString text() const { return _current.text; }
    QColor background() const { return _current.background; }
    QString actionLabel() const { return _current.actionLabel; }
    bool hasAction() const { return !_current.actionLabel.isEmpty(); }
    QString icon() const { return _current.icon; }
    int weight() const { return _current.weight; }
    bool floating() const { return _current.floating; }
    int margin() const { return _current.floating ? _current.margin : 0; }
    int maxLines() const { return _current.maxLines; }
    int radius() const { return _current.floating ? _current.radius : 0; }
    const SnackBar &current() const { return _current; }

    // Through the navigator the object's page lives on (Navigator::of), else through item parents.
    static SnackBarHost *of(const QObject *object);

signals:
    void changed();

private:
    SnackBar _current;
    bool _shown = false;
    QTimer _timer;
};
