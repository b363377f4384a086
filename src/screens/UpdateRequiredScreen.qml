import QtQuick
import QtQuick.Controls
import Tesmora

// The blocking update page. Behaviour and texts live in UpdateRequiredScreenState.
Rectangle {
    id: page
    objectName: "updateRequiredScreen"
    required property UpdateRequiredScreenState pageState
    gradient: Gradient {
        GradientStop { position: 0; color: AppTheme.background }
        GradientStop { position: 1; color: AppTheme.surface }
    }

    // Scrolls when the window is too small for the column.
    Flickable {
        id: scroller
        objectName: "updateScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 2 * AppTheme.pagePadding)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: Math.min(AppTheme.narrowColumnWidth, page.width - 2 * AppTheme.pagePadding)
            x: (scroller.width - width) / 2
            y: Math.max(AppTheme.pagePadding, (scroller.height - implicitHeight) / 2)
            spacing: 16

            ThemeIcon {
                objectName: "updateIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                name: page.pageState.iconName
                color: AppTheme.amber
                size: 80
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.pageState.title
                color: AppTheme.onBackground
                font: AppTheme.displaySmall.font
                textFormat: Text.PlainText
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.pageState.body
                color: AppTheme.muted
                font: AppTheme.bodyLarge.font
                textFormat: Text.PlainText
            }
            Rectangle {
                objectName: "versionBox"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, versions.implicitWidth + 2 * AppTheme.fieldPadding)
                height: versions.implicitHeight + 2 * 12
                radius: AppTheme.buttonRadius
                color: AppTheme.card
                border.width: AppTheme.dividerThickness
                border.color: AppTheme.divider
                Row {
                    id: versions
                    anchors.centerIn: parent
                    spacing: 24
                    Text {
                        objectName: "currentVersion"
                        text: page.pageState.currentVersionText
                        color: AppTheme.muted
                        font: AppTheme.bodyMedium.font
                        textFormat: Text.PlainText
                    }
                    Row {
                        Text {
                            objectName: "latestVersionPrefix"
                            text: page.pageState.latestVersionPrefix
                            color: AppTheme.muted
                            font: AppTheme.bodyMedium.font
                            textFormat: Text.PlainText
                        }
                        Text {
                            objectName: "latestVersion"
                            text: page.pageState.latestVersion
                            color: AppTheme.primary
                            font: AppTheme.titleMedium.font
                            textFormat: Text.PlainText
                        }
                    }
                }
            }
            Item { width: 1; height: 8 }
            Button {
                objectName: "downloadButton"
                width: parent.width
                text: page.pageState.downloadLabel
                contentItem: Item {
                    implicitWidth: downloadRow.implicitWidth
                    implicitHeight: downloadRow.implicitHeight
                    Row {
                        id: downloadRow
                        anchors.centerIn: parent
                        spacing: 8
                        ThemeIcon {
                            objectName: "downloadIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            name: page.pageState.downloadIconName
                            color: AppTheme.buttonForeground
                            size: 20
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: page.pageState.downloadLabel
                            color: AppTheme.buttonForeground
                            font: AppTheme.buttonText.font
                            textFormat: Text.PlainText
                        }
                    }
                }
                onClicked: page.pageState.openDownload()
            }
            TextEdit {
                objectName: "manualUrl"
                visible: page.pageState.manualUrlShown
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                text: page.pageState.manualUrl
                color: AppTheme.onBackground
                selectionColor: AppTheme.primary
                font: AppTheme.bodyMedium.font
            }
            Button {
                objectName: "closeButton"
                width: parent.width
                flat: true
                text: page.pageState.closeLabel
                onClicked: page.pageState.exitApp()
            }
        }
    }
}
