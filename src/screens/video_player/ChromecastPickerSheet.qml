import QtQuick
import QtQuick.Controls
import Tesmora

// The cast sheet: a dimmed page with a panel at the bottom (heading, refresh, hint, then the
// search indicator, a message or the device list). Tapping outside the panel or Escape closes it.
Item {
    id: sheet
    objectName: "chromecastSheet"
    property var route
    property ChromecastPickerSheetState pageState
    focus: true
    Keys.onEscapePressed: if (pageState) pageState.close()

    Rectangle {
        objectName: "chromecastScrim"
        anchors.fill: parent
        color: AppTheme.scrim
        MouseArea {
            anchors.fill: parent
            onClicked: if (sheet.pageState) sheet.pageState.close()
        }
    }

    Rectangle {
        id: panel
        objectName: "chromecastPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: content.item ? content.item.implicitHeight + 40 : 40
        radius: 16
        color: AppTheme.surface
        // Square bottom corners.
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 16; color: parent.color }
        MouseArea { anchors.fill: parent } // taps on the panel stay on the panel

        // The route hands the state over after the view is made.
        Loader {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 20
            active: sheet.pageState !== null
            sourceComponent: contents
        }
    }

    Component {
        id: contents
        Column {
            width: content.width
            spacing: 12

            Item {
                width: parent.width
                height: 40
                ThemeIcon {
                    id: castIcon
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    name: "cast"
                }
                Text {
                    objectName: "chromecastHeading"
                    anchors.left: castIcon.right
                    anchors.leftMargin: 12
                    anchors.right: refresh.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.pageState.heading
                    color: "white"
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                ToolButton {
                    id: refresh
                    objectName: "refreshButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !sheet.pageState.isScanning
                    icon.name: "refresh"
                    contentItem: ThemeIcon { name: "refresh"; color: refresh.enabled ? AppTheme.onSurface : AppTheme.disabledForeground }
                    background: Rectangle {
                        implicitWidth: 40
                        implicitHeight: 40
                        radius: 20
                        color: refresh.down ? AppTheme.pressedOverlay : refresh.hovered ? AppTheme.hoverOverlay : "transparent"
                    }
                    ToolTip.visible: hovered
                    ToolTip.text: sheet.pageState.refreshTooltip
                    onClicked: sheet.pageState.scan()
                }
            }

            Text {
                objectName: "chromecastHint"
                width: parent.width
                text: sheet.pageState.hint
                wrapMode: Text.Wrap
                color: AppTheme.withOpacity(AppTheme.onSurface, 0.6)
                font.pixelSize: 12
            }

            BusyIndicator {
                objectName: "scanIndicator"
                visible: sheet.pageState.isScanning
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
            }

            Text {
                objectName: "chromecastMessage"
                visible: text !== ""
                width: parent.width
                text: sheet.pageState.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: sheet.pageState.messageIsError ? AppTheme.playerErrorText : AppTheme.withOpacity(AppTheme.onSurface, 0.8)
                font.pixelSize: 14
            }

            ListView {
                id: list
                objectName: "deviceList"
                visible: sheet.pageState.showList
                width: parent.width
                height: visible ? Math.min(contentHeight,
                                           (sheet.Window.height > 0 ? sheet.Window.height : sheet.height)
                                           * sheet.pageState.listHeightFraction) : 0
                clip: true
                interactive: contentHeight > height
                model: sheet.pageState.devices
                delegate: Item {
                    objectName: "deviceRow" + index
                    required property var modelData
                    required property int index
                    width: list.width
                    height: 60
                    property bool busy: modelData.busy

                    ThemeIcon {
                        id: tv
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        name: "tv"
                    }
                    Column {
                        anchors.left: tv.right
                        anchors.leftMargin: 14
                        anchors.right: spinner.left
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: modelData.displayName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: "white"
                            font.pixelSize: 15
                        }
                        Text {
                            width: parent.width
                            text: modelData.endpoint
                            textFormat: Text.PlainText
                            color: AppTheme.withOpacity(AppTheme.onSurface, 0.6)
                            font.pixelSize: 12
                        }
                    }
                    BusyIndicator {
                        id: spinner
                        objectName: "rowBusy"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        visible: modelData.busy
                        running: visible
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !modelData.busy
                        cursorShape: Qt.PointingHandCursor
                        onClicked: sheet.pageState.castTo(index)
                    }
                }
            }
        }
    }
}
