import QtQuick
import QtQuick.Controls.Basic
import Tesmora

// The player page. Its video area is transparent: the surface beneath the pages shows through.
// Layers, bottom to top: video (or the minimised placeholder), black cover while leaving,
// subtitle, controls overlay, spinner. Every rule lives in VideoPlayerScreenState.
Item {
    id: page
    objectName: "videoPlayerPage"
    property var route
    property VideoPlayerScreenState pageState
    readonly property VideoPlayerScreenState s: pageState

    Component.onCompleted: if (s) s.start()

    Connections {
        target: page.s
        function onFocusRequested() { if (!keys.activeFocus) keys.forceActiveFocus() }
        function onFocusReleased() { keys.focus = false }
    }

    // The pointer listener around the layers: presses and drags count as activity, the wheel
    // sets the volume; events go on to the layers.
    PointHandler {
        acceptedButtons: Qt.AllButtons
        onActiveChanged: if (active && page.s) page.s.pointerActivity()
        onPointChanged: if (active && page.s) page.s.pointerActivity()
    }
    WheelHandler {
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: (event) => { if (page.s) page.s.wheel(event.angleDelta.y) }
    }

    // 1. The video layer, built once with the page.
    Item {
        id: videoLayer
        objectName: "videoLayer"
        anchors.fill: parent
        visible: !(page.s && page.s.isMinimized)

        readonly property bool usable: width > 2 && height > 2
        onWidthChanged: report()
        onHeightChanged: report()
        function report() { if (page.s) page.s.videoLayoutChanged(width, height) }

        Rectangle {
            anchors.fill: parent
            color: "black"
            visible: !page.s || !page.s.controller || !videoLayer.usable
        }

        NativeView {
            id: nativeView
            objectName: "nativeView"
            anchors.fill: parent
            visible: videoLayer.usable
            controller: page.s ? page.s.controller : null
            onControllerChanged: videoLayer.report()
            onWindowChanged: videoLayer.report()
            Component.onCompleted: videoLayer.report()
        }

        MouseArea {
            objectName: "videoArea"
            anchors.fill: parent
            hoverEnabled: true
            onPositionChanged: if (page.s) page.s.pointerActivity()
            onClicked: if (page.s) page.s.tapVideo()
        }
    }

    // The minimised placeholder.
    Rectangle {
        objectName: "minimizedPlaceholder"
        anchors.fill: parent
        color: "black"
        visible: page.s ? page.s.isMinimized : false
        Column {
            anchors.centerIn: parent
            width: parent.width * 0.6
            spacing: 12
            ThemeIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "play_arrow"
                size: 72
                color: AppTheme.withOpacity(AppTheme.onSurface, 0.38)
            }
            Text {
                width: parent.width
                text: page.s ? page.s.title : ""
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: "white"
                font.pixelSize: 20
            }
            Text {
                width: parent.width
                text: "Videoya dönmek için dokunun"
                horizontalAlignment: Text.AlignHCenter
                color: AppTheme.withOpacity(AppTheme.onSurface, 0.54)
                font.pixelSize: 13
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: AppTheme.clickCursor(true)
            onClicked: page.s.restoreFromMinimized()
        }
    }

    // Black over the video until the page's own first picture (no frame of the previous file,
    // no first second from 0:00 before a resume); the loading indicator draws above it.
    Rectangle {
        objectName: "pictureCover"
        anchors.fill: parent
        color: "black"
        visible: page.s ? !page.s.pictureReady && !page.s.isMinimized : false
    }

    // 2. The black cover while the page is left or handed over.
    Rectangle {
        objectName: "leavingCover"
        anchors.fill: parent
        color: "black"
        visible: page.s ? page.s.isLeaving : false
    }

    // 3. The subtitle the page draws itself, below the controls: a box only for a non-empty cue;
    // in placing mode the box (or a placeholder) can be dragged up and down, with the "Uygula"
    // badge above it.
    Item {
        id: subtitleLayer
        objectName: "subtitleLayer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.s ? page.s.subtitleVerticalPosition : 100
        height: subtitleColumn.implicitHeight
        readonly property bool dragMode: page.s ? page.s.subtitleDragMode : false
        readonly property bool hasCue: page.s ? page.s.subtitleBoxVisible : false
        visible: hasCue || dragMode

        Column {
            id: subtitleColumn
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6

            Rectangle {
                objectName: "subtitleApplyBadge"
                visible: subtitleLayer.dragMode
                x: parent.width - width
                width: badgeRow.implicitWidth + 16
                height: 28
                radius: 6
                color: AppTheme.withOpacity(AppTheme.playerGreen, 0.8)
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 4
                    ThemeIcon { anchors.verticalCenter: parent.verticalCenter; name: "check"; size: 16 }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "Uygula"; color: "white"; font.pixelSize: 13; font.weight: Font.DemiBold }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: AppTheme.clickCursor(true)
                    onClicked: page.s.applySubtitlePlacing()
                }
            }

            Rectangle {
                id: subtitleBox
                objectName: "subtitleBox"
                x: parent.width - width
                width: subtitleText.width + 32
                height: subtitleText.implicitHeight + 20
                radius: 6
                color: subtitleLayer.hasCue ? (page.s ? page.s.subtitleBackgroundColor : "transparent") : AppTheme.withOpacity("white", 0.15)
                border.width: subtitleLayer.dragMode ? 1.5 : 0
                border.color: subtitleLayer.hasCue ? AppTheme.withOpacity("white", 0.54) : AppTheme.withOpacity("white", 0.38)

                Text {
                    id: subtitleText
                    objectName: "subtitleText"
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, subtitleLayer.width - 32)
                    text: subtitleLayer.hasCue ? page.s.currentSubtitleText : page.s ? page.s.placeholderText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: subtitleLayer.hasCue ? (page.s ? page.s.subtitleTextColor : "white") : AppTheme.withOpacity("white", 0.7)
                    font.pixelSize: subtitleLayer.hasCue ? (page.s ? page.s.subtitleFontSize : 40) : 14
                    font.family: subtitleLayer.hasCue && page.s ? page.s.subtitleFontFamily : "Roboto"
                    font.weight: Font.Medium
                }

                MouseArea {
                    objectName: "subtitleDragArea"
                    anchors.fill: parent
                    enabled: subtitleLayer.dragMode
                    cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                    property real lastY: 0
                    property real travelled: 0
                    onPressed: (mouse) => {
                        lastY = mapToItem(page, mouse.x, mouse.y).y
                        travelled = 0
                    }
                    onPositionChanged: (mouse) => {
                        const y = mapToItem(page, mouse.x, mouse.y).y
                        const dy = y - lastY
                        lastY = y
                        if (dy === 0)
                            return
                        travelled += Math.abs(dy)
                        page.s.dragSubtitle(dy)
                    }
                    onReleased: if (travelled >= 4) page.s.endSubtitleDrag()
                    onClicked: if (travelled < 4) page.s.subtitleBoxClicked()
                }
            }
        }
    }

    // 4. The controls overlay: faded, and no input at all while hidden.
    Item {
        id: controls
        objectName: "controlsOverlay"
        anchors.fill: parent
        opacity: page.s && page.s.controlsVisible ? 1 : 0
        enabled: page.s ? page.s.controlsVisible : false
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        layer.enabled: false

        component RoundButton: AbstractButton {
            id: rb
            property string iconName
            property real iconSize: 24
            property string tip
            property real brightness: 1.0
            property color tint: AppTheme.withOpacity(AppTheme.onSurface, 0.2)
            implicitWidth: 44
            implicitHeight: 44
            hoverEnabled: true
            // The page's key listener keeps the keyboard: Space must not press the last button.
            focusPolicy: Qt.NoFocus
            background: Rectangle {
                radius: width / 2
                color: rb.hovered ? Qt.lighter(rb.tint, 1.6) : rb.tint
            }
            contentItem: Item {
                ThemeIcon {
                    objectName: "controlIcon"
                    anchors.centerIn: parent
                    name: rb.iconName
                    size: rb.iconSize
                    color: AppTheme.withOpacity(AppTheme.iconColor, rb.brightness)
                }
            }
            ToolTip.visible: tip.length > 0 && hovered
            ToolTip.text: tip
            ToolTip.delay: 500
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: AppTheme.clickCursor(true)
            }
        }

        // Top bar.
        Rectangle {
            objectName: "topBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 72
            gradient: Gradient {
                GradientStop { position: 0; color: AppTheme.playerShade }
                GradientStop { position: 1; color: "transparent" }
            }
            Row {
                id: topRight
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                RoundButton {
                    objectName: "castButton"
                    visible: page.s ? page.s.canChromecast : false
                    iconName: "cast"
                    tip: "TV'ye gönder (Chromecast)"
                    onClicked: page.s.openChromecastPicker()
                }
                RoundButton {
                    objectName: "subtitleButton"
                    iconName: "closed_caption"
                    tip: "Altyazı seç"
                    brightness: page.s && page.s.hasSubtitleTracks ? 0.95 : 0.92
                    onClicked: page.s.openSubtitleSelector()
                }
                RoundButton {
                    objectName: "audioButton"
                    iconName: "audiotrack"
                    tip: "Ses parçası seç"
                    brightness: page.s && page.s.hasAudioTracks ? 0.95 : 0.92
                    onClicked: page.s.openAudioTrackSelector()
                }
                RoundButton {
                    objectName: "speedButton"
                    iconName: "speed"
                    tip: "Oynatma hızı"
                    brightness: page.s && page.s.playbackSpeed !== 1.0 ? 1.0 : 0.92
                    onClicked: page.s.openPlaybackSpeedSelector()
                }
            }
            RoundButton {
                id: backButton
                objectName: "backButton"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                iconName: "arrow_back"
                onClicked: page.s.back()
            }
            Text {
                objectName: "titleText"
                anchors.left: backButton.right
                anchors.leftMargin: 12
                anchors.right: topRight.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: page.s ? page.s.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.pixelSize: 18
            }
        }

        // Bottom bar.
        Rectangle {
            objectName: "bottomBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 130
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: AppTheme.playerShade }
            }
            Column {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 12
                spacing: 2
                Item {
                    width: parent.width
                    height: 18
                    Text {
                        objectName: "positionText"
                        anchors.left: parent.left
                        text: page.s ? page.s.formatDuration(page.s.positionSeconds) : "00:00:00"
                        color: "white"
                        font.pixelSize: 13
                    }
                    Text {
                        objectName: "durationText"
                        anchors.right: parent.right
                        text: page.s ? page.s.formatDuration(page.s.durationSeconds) : "00:00:00"
                        color: "white"
                        font.pixelSize: 13
                    }
                }
                Slider {
                    id: seekBar
                    objectName: "seekBar"
                    width: parent.width
                    focusPolicy: Qt.NoFocus
                    readonly property bool known: page.s && page.s.durationSeconds >= 1
                    from: 0
                    to: known ? page.s.durationSeconds : 1
                    value: known ? Math.min(Math.max(page.s.positionSeconds, 0), page.s.durationSeconds) : 0
                    stepSize: 0
                    live: true
                    onMoved: page.s.seekTo(value)
                    onPressedChanged: page.s.pointerActivity()
                    background: Rectangle {
                        x: seekBar.leftPadding
                        y: seekBar.topPadding + seekBar.availableHeight / 2 - height / 2
                        width: seekBar.availableWidth
                        height: 4
                        radius: 2
                        color: AppTheme.withOpacity(AppTheme.onSurface, 0.3)
                        Rectangle {
                            width: seekBar.visualPosition * parent.width
                            height: parent.height
                            radius: 2
                            color: AppTheme.playerRed
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.NoButton
                        cursorShape: AppTheme.clickCursor(true)
                    }
                }
                Item {
                    width: parent.width
                    height: 48
                    Row {
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        RoundButton {
                            objectName: "back10Button"
                            iconName: "replay_10"
                            onClicked: page.s.skip(-10)
                        }
                        RoundButton {
                            objectName: "playPauseButton"
                            iconName: page.s && page.s.isPlaying ? "pause" : "play_arrow"
                            iconSize: 32
                            onClicked: page.s.playPause()
                        }
                        RoundButton {
                            objectName: "forward10Button"
                            iconName: "forward_10"
                            onClicked: page.s.skip(10)
                        }
                        RoundButton {
                            objectName: "nextEpisodeButton"
                            visible: page.s ? page.s.hasNextEpisode && !page.s.isTrailer : false
                            iconName: "skip_next"
                            tip: "Sonraki bölüm"
                            tint: AppTheme.withOpacity(AppTheme.warning, 0.4)
                            onClicked: page.s.nextEpisode()
                        }
                        RoundButton {
                            id: volumeButton
                            objectName: "volumeButton"
                            iconName: page.s && page.s.volume > 0 ? "volume_up" : "volume_off"
                            onClicked: page.s.toggleVolumeSlider()
                            onHoveredChanged: page.s.volumeHovered(hovered)
                        }
                        Slider {
                            objectName: "volumeSlider"
                            focusPolicy: Qt.NoFocus
                            visible: page.s ? page.s.volumeSliderVisible : false
                            width: 100
                            anchors.verticalCenter: parent.verticalCenter
                            from: 0
                            to: 100
                            stepSize: 5
                            snapMode: Slider.SnapAlways
                            value: page.s ? page.s.volume : 100
                            onMoved: page.s.setVolumeFromSlider(value)
                            MouseArea {
                                anchors.fill: parent
                                acceptedButtons: Qt.NoButton
                                cursorShape: AppTheme.clickCursor(true)
                            }
                        }
                    }
                    RoundButton {
                        objectName: "fullScreenButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: page.s && page.s.isFullScreen ? "fullscreen_exit" : "fullscreen"
                        onClicked: page.s.fullScreenControl()
                    }
                }
            }
        }
    }

    // 5. The loading indicator: a white ring of 3 px, 32 x 32, turning.
    Canvas {
        id: spinner
        objectName: "loadingSpinner"
        anchors.centerIn: parent
        width: 32
        height: 32
        visible: page.s ? page.s.isLoading : true
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 3
            ctx.lineCap = "round"
            ctx.strokeStyle = "white"
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - 2, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible
        }
    }

    // The key listener: key-down only, repeats are swallowed by the state.
    Item {
        id: keys
        objectName: "keyboardFocus"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = page.s ? page.s.keyPressed(event.key, event.isAutoRepeat) : false }
    }
}
