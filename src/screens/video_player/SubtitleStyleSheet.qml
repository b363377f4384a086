import QtQuick
import QtQuick.Controls
import Tesmora

// The subtitle style sheet: a panel at the bottom of the player page on black at 90 %, as tall
// as its content (at most the page), scrolling. Every control changes the page's own fields, so
// the live subtitle and the preview follow together. A click above the panel or Escape closes it.
Item {
    id: sheet
    objectName: "subtitleStyleSheet"
    property var route
    property SubtitleStyleSheetState pageState
    readonly property VideoPlayerScreenState p: pageState ? pageState.player : null
    focus: true
    Keys.onEscapePressed: if (pageState) pageState.close()
    Component.onCompleted: forceActiveFocus()

    MouseArea {
        objectName: "sheetOutside"
        anchors.fill: parent
        onClicked: if (sheet.pageState) sheet.pageState.close()
    }

    Rectangle {
        id: panel
        objectName: "sheetPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(content.implicitHeight + 40, sheet.height)
        color: AppTheme.withOpacity("black", 0.9)
        radius: 16
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 16; color: parent.color }
        MouseArea { anchors.fill: parent } // clicks on the panel stay on the panel

        Flickable {
            id: scroller
            objectName: "sheetScroll"
            anchors.fill: parent
            anchors.margins: 20
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            ScrollBar.vertical: ScrollBar {
                parent: panel
                x: panel.width - width - 2
                y: scroller.y
                height: scroller.height
                policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Column {
                id: content
                width: Math.min(parent.width, 720)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                visible: sheet.p !== null

                component Label: Text {
                    color: AppTheme.withOpacity("white", 0.7)
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                component Circle: Rectangle {
                    id: circle
                    property color fill
                    property bool chosen
                    property bool blocked: false
                    signal picked()
                    width: 40
                    height: 40
                    radius: 20
                    color: fill
                    border.width: chosen ? 3 : 1
                    border.color: chosen ? "white" : AppTheme.withOpacity("white", 0.3)
                    ThemeIcon {
                        anchors.centerIn: parent
                        visible: circle.blocked
                        name: "block"
                        color: AppTheme.playerBlocked
                        size: 26
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: AppTheme.clickCursor(true)
                        onClicked: circle.picked()
                    }
                }

                Text {
                    objectName: "sheetTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Altyazı Stili"
                    color: "white"
                    font.pixelSize: 20
                    font.bold: true
                }

                Label { text: "Yazı Boyutu" }
                Slider {
                    id: sizeSlider
                    objectName: "sheetSizeSlider"
                    width: parent.width
                    from: 80
                    to: 120
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: sheet.p ? sheet.p.subtitleSizePercent : 100
                    onMoved: sheet.p.setSubtitleSizeFromSheet(value)
                    ToolTip.visible: pressed
                    ToolTip.text: Math.round(value).toString()
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.NoButton
                        cursorShape: AppTheme.clickCursor(true)
                    }
                }
                Text {
                    objectName: "sheetSizeLabel"
                    text: (sheet.p ? sheet.p.subtitleSizePercent : 100) + "%"
                    color: "white"
                    font.pixelSize: 14
                }

                Label { text: "Konum" }
                Button {
                    objectName: "placeSubtitleButton"
                    width: parent.width
                    text: "Altyazı Konumunu Ayarla"
                    icon.name: "open_with"
                    onClicked: sheet.pageState.startPlacing()
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Butona bastıktan sonra altyazıyı sürükleyerek taşıyın. Kapatmak için altyazıya tıklayın."
                    color: AppTheme.withOpacity("white", 0.54)
                    font.pixelSize: 12
                }

                Label { text: "Yazı Tipi" }
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: sheet.p ? sheet.p.subtitleFontFamilies : []
                        delegate: Rectangle {
                            id: chip
                            objectName: "fontChip" + index
                            required property int index
                            required property string modelData
                            readonly property bool chosen: sheet.p && sheet.p.subtitleFontFamily === modelData
                            width: chipText.implicitWidth + 28
                            height: 36
                            radius: 18
                            color: chosen ? "white" : AppTheme.playerChip
                            Text {
                                id: chipText
                                anchors.centerIn: parent
                                text: chip.modelData
                                font.family: chip.modelData
                                font.pixelSize: 14
                                color: chip.chosen ? "black" : "white"
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: AppTheme.clickCursor(true)
                                onClicked: sheet.p.setSubtitleFontFamilyFromSheet(chip.modelData)
                            }
                        }
                    }
                }

                Label { text: "Yazı Rengi" }
                Row {
                    spacing: 12
                    Repeater {
                        model: sheet.p ? sheet.p.subtitleTextColors : []
                        delegate: Circle {
                            required property int index
                            required property color modelData
                            objectName: "textColor" + index
                            fill: modelData
                            chosen: sheet.p && sheet.p.sameColor(modelData, sheet.p.subtitleTextColor)
                            onPicked: sheet.p.setSubtitleTextColorFromSheet(modelData)
                        }
                    }
                }

                Label { text: "Arkaplan Rengi" }
                Row {
                    spacing: 12
                    Repeater {
                        model: sheet.p ? sheet.p.subtitleBackgroundColors : []
                        delegate: Circle {
                            required property int index
                            required property color modelData
                            objectName: "backgroundColor" + index
                            fill: modelData
                            blocked: modelData.a === 0
                            chosen: sheet.p && sheet.p.sameColor(modelData, sheet.p.subtitleBackgroundColor)
                            onPicked: sheet.p.setSubtitleBackgroundColorFromSheet(modelData)
                        }
                    }
                }

                Rectangle {
                    objectName: "sheetPreview"
                    width: parent.width
                    height: previewColumn.implicitHeight + 24
                    radius: 12
                    color: AppTheme.playerPreview
                    Column {
                        id: previewColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 12
                        spacing: 8
                        Label { text: "Önizleme" }
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(sample.implicitWidth + 24, parent.width)
                            height: sample.implicitHeight + 12
                            radius: 4
                            color: sheet.p ? sheet.p.subtitleBackgroundColor : "transparent"
                            Text {
                                id: sample
                                objectName: "sheetPreviewText"
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, parent.parent.width - 24)
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                text: "Bu bir altyazı örneğidir"
                                color: sheet.p ? sheet.p.subtitleTextColor : "white"
                                font.pixelSize: sheet.p ? sheet.p.subtitleFontSize : 40
                                font.family: sheet.p ? sheet.p.subtitleFontFamily : "Roboto"
                                font.weight: Font.Medium
                            }
                        }
                    }
                }

                Item {
                    width: parent.width
                    height: 48
                    Button {
                        objectName: "sheetResetButton"
                        anchors.left: parent.left
                        flat: true
                        text: "Sıfırla"
                        icon.name: "refresh"
                        onClicked: sheet.p.resetSubtitleStyle()
                    }
                    Button {
                        id: applyButton
                        objectName: "sheetApplyButton"
                        anchors.right: parent.right
                        text: "Uygula ve Kapat"
                        icon.name: "check"
                        background: Rectangle {
                            radius: 12
                            color: applyButton.hovered ? AppTheme.playerGreenHover : AppTheme.playerGreen
                        }
                        onClicked: sheet.pageState.close()
                    }
                }
            }
        }
    }
}
