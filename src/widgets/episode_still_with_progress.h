#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The rules of the 120 x 80 episode still with its progress bar (EpisodeStillWithProgress.qml).
class EpisodeStillRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit EpisodeStillRules(QObject *parent = nullptr) : QObject(parent) {}

    static constexpr int width = 120;
    static constexpr int height = 80;
    // Any value, drawn clamped to 0..1 (not-a-number counts as 0).
    static double clampProgress(double progress);
    // The bar shows only above 0.02 of the clamped value.
    static bool showsBar(double progress) { return clampProgress(progress) > 0.02; }

    Q_INVOKABLE double clamped(double progress) const { return clampProgress(progress); }
    Q_INVOKABLE bool barShown(double progress) const { return showsBar(progress); }
};
