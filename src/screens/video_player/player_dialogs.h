#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "screens/video_player/video_player_screen.h"

// One of the player page's choice dialogs (speed, audio track, subtitle track): a title, a list
// of rows with one current row, and "Kapat" (plus "Stil Ayarları" for subtitles). A row acts
// through the page and closes the dialog; a click outside closes it without a change.
class PlayerChoiceDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the player page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int dialogWidth READ dialogWidth CONSTANT)
    Q_PROPERTY(QStringList rows READ rows CONSTANT)
    Q_PROPERTY(int currentRow READ currentRow CONSTANT)
    Q_PROPERTY(bool offersStyle READ offersStyle CONSTANT)

public:
    struct Options {
        QString title;
        int width = 350;
        QStringList rows;
        int currentRow = -1;
        std::function<void(int row)> onChoose;
        std::function<void()> onStyle; // empty: no "Stil Ayarları"
    };
    explicit PlayerChoiceDialogState(Options options, QObject *parent = nullptr);

    static const QString kClose;
    static const QString kStyleSettings;

    QString title() const { return _o.title; }
    int dialogWidth() const { return _o.width; }
    QStringList rows() const { return _o.rows; }
    int currentRow() const { return _o.currentRow; }
    bool offersStyle() const { return bool(_o.onStyle); }

    Q_INVOKABLE void choose(int row);
    Q_INVOKABLE void openStyle();
    Q_INVOKABLE void close();

private:
    Options _o;
};

// The subtitle style sheet over the player page. It holds no style of its own: it shows and
// changes the page's fields, so the live subtitle and the preview change together.
class SubtitleStyleSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the player page")
    Q_PROPERTY(VideoPlayerScreenState *player READ player CONSTANT)

public:
    explicit SubtitleStyleSheetState(VideoPlayerScreenState *player, QObject *parent = nullptr);
    VideoPlayerScreenState *player() const { return _player; }

    // Whether this sheet is still on its navigator.
    bool isOpen() const;
    Q_INVOKABLE void close();
    Q_INVOKABLE void startPlacing(); // "Altyazı Konumunu Ayarla"

private:
    QPointer<VideoPlayerScreenState> _player;
};
