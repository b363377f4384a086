import QtQuick
import QtQuick.Controls
import Tesmora

// A small drawing of what the player's control bar is made of (gradient box with a shadow, dark
// rounded panel, slider, round icon buttons), drawn once early so that the scene graph has built
// those drawing programs before the controls first appear. Its handlers do nothing; they exist so
// that the controls draw in their enabled look. Shown through ShaderWarmupLayer, which keeps
// every pointer event away from it.
Item {
    id: overlay
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    layer.enabled: true // its own repaint layer

    Column {
        id: column
        spacing: 12

        Item {
            width: 200
            height: 60

            // Black shadow at 30 %, offset (0, 2), blur 8.
            SoftShadow {
                anchors.fill: parent
                radius: 8
                blur: 8
                offsetY: 2
                color: Qt.rgba(0, 0, 0, 0.3)
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.15) }
                    GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.05) }
                }
            }
        }

        Rectangle {
            width: 200
            height: panel.implicitHeight + 16
            radius: 8
            color: Qt.rgba(0, 0, 0, 0.54)

            Column {
                id: panel
                anchors.centerIn: parent
                spacing: 4

                Slider {
                    id: slider
                    width: 184
                    value: 0.3
                    onMoved: {}
                    background: Rectangle {
                        x: slider.leftPadding
                        y: slider.topPadding + slider.availableHeight / 2 - height / 2
                        width: slider.availableWidth
                        height: 4
                        radius: 2
                        color: Qt.rgba(1, 1, 1, 0.24)
                        Rectangle {
                            width: slider.visualPosition * parent.width
                            height: parent.height
                            radius: 2
                            color: Qt.rgba(1, 1, 1, 0.7)
                        }
                    }
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    Repeater {
                        model: [
                            { glyph: "replay_10", alpha: 0.7 },
                            { glyph: "play_arrow", alpha: 1.0 },
                            { glyph: "forward_10", alpha: 0.7 }
                        ]
                        RoundButton {
                            required property var modelData
                            width: 40
                            height: 40
                            flat: true
                            contentItem: ThemeIcon { name: modelData.glyph; color: AppTheme.withOpacity(AppTheme.onSurface, modelData.alpha) }
                            onPressed: {}
                        }
                    }
                }
            }
        }
    }
}
