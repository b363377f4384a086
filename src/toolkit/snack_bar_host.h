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
    QString actionLabel;           // no action when empty
    std::function<void()> onAction;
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

public:
    explicit SnackBarHost(QQuickItem *parent = nullptr);

    void show(SnackBar bar);
    Q_INVOKABLE void showText(const QString &text, const QColor &background = QColor(0xFF323232),
                              int durationMs = 4000);
    Q_INVOKABLE void hide();           // the current one, if any
    Q_INVOKABLE void triggerAction();  // runs the action, then hides

    bool isShown() const { return _shown; }
    QString text() const { return _current.text; }
    QColor background() const { return _current.background; }
    QString actionLabel() const { return _current.actionLabel; }
    bool hasAction() const { return !_current.actionLabel.isEmpty(); }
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
