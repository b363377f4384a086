import QtQuick
import QtQuick.Layouts
import Tesmora

// The profile tab: who is signed in, "Çıkış Yap", and the settings rows (devices, player
// preferences, about). Side by side from 900 px on, stacked below.
Flickable {
    id: tab
    objectName: "profileTab"
    property HomeScreenState home
    readonly property bool wide: home ? home.isWideProfile(Window.width > 0 ? Window.width : width) : true
    contentWidth: width
    contentHeight: content.implicitHeight + 64
    clip: true

    Column {
        id: content
        x: 32
        y: 32
        width: tab.width - 64
        spacing: 24

        Row {
            spacing: 12
            Rectangle {
                width: 4
                height: title.implicitHeight
                radius: 2
                gradient: Gradient {
                    GradientStop { position: 0; color: AppTheme.primary }
                    GradientStop { position: 1; color: AppTheme.secondary }
                }
            }
            Text {
                id: title
                text: "Profil"
                color: AppTheme.onSurface
                font.pixelSize: tab.wide ? 28 : 22
                font.bold: true
            }
        }

        GridLayout {
            objectName: "profileCards"
            width: parent.width
            columns: tab.wide ? 2 : 1
            columnSpacing: 24
            rowSpacing: 24

            // Profile card.
            Rectangle {
                objectName: "profileCard"
                Layout.preferredWidth: tab.wide ? 320 : content.width
                Layout.alignment: Qt.AlignTop
                implicitHeight: profileColumn.implicitHeight + 48
                radius: AppTheme.cardRadius
                color: AppTheme.surface
                border.color: AppTheme.withOpacity(AppTheme.onSurface, 0.06)
                Column {
                    id: profileColumn
                    anchors.centerIn: parent
                    width: parent.width - 48
                    spacing: 10
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 96
                        height: 96
                        Rectangle {
                            anchors.fill: parent
                            radius: 48
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: AppTheme.primary }
                                GradientStop { position: 1; color: AppTheme.secondary }
                            }
                            Text {
                                objectName: "profileInitial"
                                anchors.centerIn: parent
                                text: tab.home ? tab.home.initial : ""
                                textFormat: Text.PlainText
                                color: AppTheme.onSurface
                                font.pixelSize: 36
                                font.bold: true
                            }
                        }
                        Rectangle {
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            width: 26
                            height: 26
                            radius: 13
                            color: AppTheme.homeSuccess
                            border.width: 3
                            border.color: AppTheme.surface
                            ThemeIcon {
                                anchors.centerIn: parent
                                name: "check"
                                color: AppTheme.onSurface
                                size: 12
                            }
                        }
                    }
                    Text {
                        objectName: "username"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tab.home ? tab.home.shownName : ""
                        textFormat: Text.PlainText
                        color: AppTheme.onSurface
                        font.pixelSize: 20
                        font.bold: true
                    }
                    Text {
                        objectName: "email"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: tab.home ? tab.home.shownEmail : ""
                        textFormat: Text.PlainText
                        color: AppTheme.withOpacity(AppTheme.onSurface, 0.5)
                        font.pixelSize: 13
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Item { width: 1; height: 6 }
                    Rectangle {
                        objectName: "logoutButton"
                        width: parent.width
                        height: 44
                        radius: 12
                        color: AppTheme.withOpacity(AppTheme.error, logoutArea.containsMouse ? 0.16 : 0.1)
                        border.color: AppTheme.withOpacity(AppTheme.error, 0.5)
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            ThemeIcon { anchors.verticalCenter: parent.verticalCenter; name: "logout"; color: AppTheme.homeDangerText; size: 18 }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Çıkış Yap"
                                color: AppTheme.homeDangerText
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                        }
                        MouseArea {
                            id: logoutArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: AppTheme.clickCursor(true)
                            onClicked: tab.home.logout()
                        }
                    }
                }
            }

            // Settings card.
            Rectangle {
                objectName: "settingsCard"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                implicitHeight: settingsColumn.implicitHeight + 40
                radius: AppTheme.cardRadius
                color: AppTheme.surface
                border.color: AppTheme.withOpacity(AppTheme.onSurface, 0.06)
                Column {
                    id: settingsColumn
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 8
                    Text {
                        text: "AYARLAR"
                        color: AppTheme.withOpacity(AppTheme.onSurface, 0.5)
                        font.pixelSize: 11
                        font.bold: true
                        font.letterSpacing: 1.5
                    }
                    Repeater {
                        model: tab.home ? tab.home.settingRows : []
                        Column {
                            width: settingsColumn.width
                            Rectangle {
                                visible: index > 0
                                x: 52
                                width: parent.width - 52
                                height: 1
                                color: AppTheme.withOpacity(AppTheme.onSurface, 0.06)
                            }
                            Rectangle {
                                objectName: "setting_" + modelData.target
                                width: parent.width
                                height: 60
                                radius: 10
                                color: AppTheme.withOpacity(AppTheme.onSurface, rowArea.containsMouse ? 0.04 : 0)
                                Rectangle {
                                    id: tile
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 38
                                    height: 38
                                    radius: 10
                                    color: AppTheme.withOpacity(modelData.accent, 0.15)
                                    ThemeIcon {
                                        anchors.centerIn: parent
                                        name: modelData.icon
                                        color: modelData.accent
                                        size: 20
                                    }
                                }
                                Column {
                                    anchors.left: tile.right
                                    anchors.leftMargin: 14
                                    anchors.right: chevron.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 2
                                    Text {
                                        text: modelData.title
                                        color: AppTheme.onSurface
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                    }
                                    Text {
                                        width: parent.width
                                        text: modelData.subtitle
                                        color: AppTheme.withOpacity(AppTheme.onSurface, 0.45)
                                        font.pixelSize: 12
                                        elide: Text.ElideRight
                                    }
                                }
                                ThemeIcon {
                                    id: chevron
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "chevron_right"
                                    color: AppTheme.withOpacity(AppTheme.onSurface, 0.35)
                                    size: 14
                                }
                                MouseArea {
                                    id: rowArea
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    cursorShape: AppTheme.clickCursor(true)
                                    onClicked: tab.home.openSetting(index)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
