import QtQuick
import QtQuick.Controls
import Tesmora

// The player preferences page ("Oynatıcı Tercihleri"). While the stored values load it shows only
// a spinner (no header, so no way back yet). Two columns from 900 px on, else one.
// Behaviour lives in PlayerPreferencesScreenState.
Rectangle {
    id: page
    objectName: "playerPreferencesScreen"
    required property PlayerPreferencesScreenState pageState
    readonly property PlayerPreferencesScreenState s: pageState
    readonly property bool wide: s.isWide(width)
    color: AppTheme.background

    BusyIndicator {
        objectName: "preferencesLoading"
        anchors.centerIn: parent
        visible: page.s.loading
        running: visible
    }

    component Card: Rectangle {
        id: card
        property string title
        default property alias body: bodyColumn.data
        width: parent ? parent.width : 0
        height: cardColumn.implicitHeight + 32
        radius: 16
        color: AppTheme.card
        Column {
            id: cardColumn
            x: 16
            y: 16
            width: card.width - 32
            spacing: 12
            Text {
                text: card.title
                color: "white"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Rectangle { width: parent.width; height: 1; color: AppTheme.divider }
            Column {
                id: bodyColumn
                width: parent.width
                spacing: 12
            }
        }
    }
    component SmallLabel: Text {
        color: AppTheme.muted
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    component Choice: Item {
        id: choice
        property string label
        property var labels
        property int currentIndex
        signal picked(int index)
        width: parent ? parent.width : 0
        height: 48
        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: combo.left
            anchors.rightMargin: 12
            text: choice.label
            color: "white"
            font.pixelSize: 15
            elide: Text.ElideRight
        }
        ComboBox {
            id: combo
            objectName: choice.objectName + "Combo"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(200, choice.width / 2)
            model: choice.labels
            currentIndex: choice.currentIndex
            // A new model puts the combo back on its first row ("Forced"): show the chosen one again.
            onModelChanged: currentIndex = Qt.binding(() => choice.currentIndex)
            onActivated: (index) => choice.picked(index)
        }
    }
    component ColourCircle: Rectangle {
        id: circle
        property color fill
        property bool chosen
        property bool transparentOption: false
        signal picked()
        width: 40
        height: 40
        radius: 20
        color: transparentOption ? AppTheme.prefsTransparent : fill
        border.width: chosen ? 3 : 1.5
        border.color: chosen ? "white" : AppTheme.withOpacity("white", 0.2)
        Text {
            anchors.centerIn: parent
            visible: circle.transparentOption
            text: "Ş"
            color: "white"
            font.pixelSize: 16
            font.bold: true
        }
        MouseArea {
            id: circleArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: AppTheme.clickCursor(true)
            onClicked: circle.picked()
        }
        ToolTip.visible: circleArea.containsMouse
        ToolTip.text: transparentOption ? "Şeffaf / Arka plan yok" : "Renk seç"
        ToolTip.delay: 400
    }

    Item {
        id: header
        objectName: "preferencesHeader"
        visible: !page.s.loading
        width: parent.width
        height: 64
        ThemeIcon {
            id: arrow
            objectName: "backButton"
            x: page.wide ? 40 : 12
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow_back"
            color: "white"
            size: 24
            MouseArea {
                anchors.fill: parent
                anchors.margins: -8
                cursorShape: AppTheme.clickCursor(true)
                onClicked: page.s.back()
            }
        }
        Text {
            anchors.left: arrow.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Oynatıcı Tercihleri"
            color: "white"
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
    }

    Flickable {
        id: body
        objectName: "preferencesBody"
        visible: !page.s.loading
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: (page.wide ? Math.max(leftColumn.implicitHeight, rightColumn.implicitHeight)
                                  : leftColumn.implicitHeight + 16 + rightColumn.implicitHeight) + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        readonly property real margin: page.wide ? 48 : 20

        Column {
            id: leftColumn
            objectName: "subtitleColumn"
            x: body.margin
            y: 8
            width: page.wide ? page.width - 2 * body.margin - 340 - 24 : page.width - 2 * body.margin
            spacing: 16

            Card {
                title: "Altyazılar"
                Choice {
                    objectName: "subtitleLanguage"
                    label: "Varsayılan Altyazı Dili"
                    labels: page.s.subtitleLanguageLabels
                    currentIndex: page.s.subtitleLanguageIndex
                    onPicked: (index) => page.s.pickSubtitleLanguage(index)
                }
            }

            Card {
                title: "Altyazı Stili"
                SmallLabel { text: "Yazı Boyutu" }
                Slider {
                    id: sizeSlider
                    objectName: "sizeSlider"
                    width: parent.width
                    from: 80
                    to: 120
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: page.s.sizePercent
                    onMoved: page.s.moveSizeSlider(value)
                    HoverHandler { cursorShape: AppTheme.clickCursor(true) }
                }
                Text {
                    objectName: "sizeLabel"
                    text: page.s.sizePercent + "%"
                    color: "white"
                    font.pixelSize: 14
                }
                SmallLabel { text: "Yazı Tipi" }
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: page.s.fontFamilies
                        delegate: Rectangle {
                            id: chip
                            objectName: "fontChip" + index
                            required property int index
                            required property string modelData
                            readonly property bool chosen: page.s.fontFamily === modelData
                            width: chipText.implicitWidth + 28
                            height: 36
                            radius: 18
                            color: chosen ? AppTheme.primary : AppTheme.prefsChip
                            Behavior on color { ColorAnimation { duration: 150 } }
                            Text {
                                id: chipText
                                anchors.centerIn: parent
                                text: chip.modelData
                                font.family: chip.modelData
                                font.pixelSize: 14
                                color: "white"
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: AppTheme.clickCursor(true)
                                onClicked: page.s.pickFontFamily(chip.modelData)
                            }
                        }
                    }
                }
                SmallLabel { text: "Yazı Rengi" }
                Row {
                    spacing: 12
                    Repeater {
                        model: page.s.colorOptions
                        delegate: ColourCircle {
                            required property int index
                            required property color modelData
                            objectName: "textColor" + index
                            fill: modelData
                            chosen: page.s._colorEquals(modelData, page.s.textColor)
                            onPicked: page.s.pickTextColor(modelData)
                        }
                    }
                }
                SmallLabel { text: "Arkaplan Rengi" }
                Row {
                    spacing: 12
                    Repeater {
                        model: page.s.bgColorOptions
                        delegate: ColourCircle {
                            required property int index
                            required property color modelData
                            objectName: "backgroundColor" + index
                            fill: modelData
                            transparentOption: modelData.a === 0
                            chosen: page.s._colorEquals(modelData, page.s.backgroundColor)
                            onPicked: page.s.pickBackgroundColor(modelData)
                        }
                    }
                }
            }
        }

        Column {
            id: rightColumn
            objectName: "previewColumn"
            x: page.wide ? page.width - body.margin - 340 : body.margin
            y: page.wide ? 8 : leftColumn.y + leftColumn.implicitHeight + 16
            width: page.wide ? 340 : page.width - 2 * body.margin
            spacing: 16

            Card {
                title: "Önizleme"
                Rectangle {
                    objectName: "previewBox"
                    width: parent.width
                    height: Math.max(120, sample.implicitHeight + 40)
                    radius: 12
                    color: AppTheme.prefsPreview
                    Rectangle {
                        anchors.fill: sample
                        visible: page.s.previewHasBackground
                        color: page.s.backgroundColor
                    }
                    Repeater {
                        model: page.s.previewHasOutline ? [[-1, -1], [1, -1], [-1, 1], [1, 1]] : []
                        delegate: Text {
                            required property var modelData
                            x: sample.x + modelData[0]
                            y: sample.y + modelData[1]
                            width: sample.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: sample.text
                            font: sample.font
                            color: page.s.outlineColor
                        }
                    }
                    Text {
                        id: sample
                        objectName: "previewText"
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - 24)
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "Bu bir altyazı örneğidir"
                        color: page.s.textColor
                        font.family: page.s.fontFamily
                        font.pixelSize: page.s.previewFontSize
                    }
                }
            }

            Card {
                title: "Ses"
                Choice {
                    objectName: "audioLanguage"
                    label: "Varsayılan Ses İzi"
                    labels: page.s.audioLanguageLabels
                    currentIndex: page.s.audioLanguageIndex
                    onPicked: (index) => page.s.pickAudioLanguage(index)
                }
            }

            Row {
                width: parent.width
                spacing: 12
                Button {
                    objectName: "resetButton"
                    width: (parent.width - 12) / 3
                    flat: true
                    text: "Sıfırla"
                    icon.name: "restart_alt"
                    // A third of the 340-px column: the text must fit beside its icon.
                    leftPadding: 8
                    rightPadding: 8
                    spacing: 6
                    onClicked: page.s._resetToDefaults()
                }
                Button {
                    objectName: "applyButton"
                    width: (parent.width - 12) * 2 / 3
                    text: "Uygula ve Kapat"
                    icon.name: "check"
                    leftPadding: 8
                    rightPadding: 8
                    spacing: 6
                    onClicked: page.s._applyAndClose()
                }
            }
        }
    }
}
