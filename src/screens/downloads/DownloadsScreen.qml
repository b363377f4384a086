import QtQuick
import QtQuick.Controls
import Tesmora

// The downloads page: the header with "Temizle (N)", four tabs by status and the cards. Made anew
// each time the downloads tab is opened; behaviour lives in DownloadsScreenState.
Item {
    id: page
    objectName: "downloadsScreen"
    readonly property DownloadsScreenState pageState: screenState
    readonly property int sideMargin: width >= 900 ? 40 : 20

    DownloadsScreenState { id: screenState }
    Component.onCompleted: screenState.attachView(page)

    // Header.
    Item {
        id: header
        x: page.sideMargin
        width: parent.width - 2 * page.sideMargin
        height: 56
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Rectangle { width: 4; height: 24; radius: 2; color: AppTheme.primary }
            Text {
                text: screenState.heading
                color: AppTheme.onSurface
                font.pixelSize: 24
                font.weight: Font.Bold
            }
        }
        Rectangle {
            id: clearControl
            objectName: "clearCompleted"
            visible: screenState.showClear
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: clearRow.implicitWidth + 24
            height: 36
            radius: 10
            color: AppTheme.withOpacity(AppTheme.error, 0.12)
            Row {
                id: clearRow
                anchors.centerIn: parent
                spacing: 6
                ThemeIcon { name: "delete_sweep"; color: AppTheme.homeDangerText; size: 16 }
                Text { objectName: "clearCompletedLabel"; text: screenState.clearLabel; color: AppTheme.homeDangerText; font.pixelSize: 14 }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: AppTheme.clickCursor(true)
                onClicked: screenState.askClear()
            }
        }
    }

    TabBar {
        id: tabs
        objectName: "downloadsTabs"
        anchors.top: header.bottom
        x: page.sideMargin
        width: parent.width - 2 * page.sideMargin
        currentIndex: screenState.currentTab
        onCurrentIndexChanged: screenState.currentTab = currentIndex
        background: Rectangle { color: "transparent" }
        Repeater {
            model: screenState.tabLabels
            TabButton {
                objectName: "downloadsTab_" + index
                text: modelData
                contentItem: Text {
                    text: parent.text
                    horizontalAlignment: Text.AlignHCenter
                    color: tabs.currentIndex === index ? AppTheme.primary : AppTheme.withOpacity(AppTheme.onSurface, 0.6)
                    font.pixelSize: 14
                    font.weight: tabs.currentIndex === index ? Font.DemiBold : Font.Normal
                }
                background: Rectangle {
                    color: "transparent"
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 2
                        color: AppTheme.primary
                        visible: tabs.currentIndex === index
                    }
                }
            }
        }
    }

    // The selected tab's view.
    Item {
        id: tabView
        objectName: "downloadsTabView"
        anchors.top: tabs.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        x: page.sideMargin
        width: parent.width - 2 * page.sideMargin
        readonly property var view: screenState.tabViews[screenState.currentTab]

        // Error view.
        Column {
            objectName: "downloadsError"
            visible: tabView.view.kind === "error"
            anchors.centerIn: parent
            width: Math.min(parent.width, 520)
            spacing: 14
            ThemeIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; color: AppTheme.error; size: 48 }
            Text {
                objectName: "downloadsErrorText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: tabView.view.errorText || ""
                textFormat: Text.PlainText
                color: AppTheme.error
            }
            Button {
                objectName: "downloadsRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Tekrar Dene"
                onClicked: screenState.retry()
            }
        }

        BusyIndicator {
            objectName: "downloadsSpinner"
            anchors.centerIn: parent
            visible: tabView.view.kind === "loading"
            running: visible
        }

        // Empty view.
        Column {
            objectName: "downloadsEmpty"
            visible: tabView.view.kind === "empty"
            anchors.centerIn: parent
            spacing: 14
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 88
                height: 88
                radius: 44
                color: AppTheme.withOpacity(AppTheme.primary, 0.12)
                ThemeIcon { anchors.centerIn: parent; name: tabView.view.emptyIcon; color: AppTheme.primary; size: 36 }
            }
            Text {
                objectName: "downloadsEmptyText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: tabView.view.emptyText
                color: AppTheme.withOpacity(AppTheme.onSurface, 0.6)
                font.pixelSize: 15
            }
        }

        ListView {
            id: list
            objectName: "downloadsList"
            anchors.fill: parent
            visible: tabView.view.kind === "list"
            clip: true
            spacing: 12
            model: screenState.listModel
            boundsBehavior: Flickable.DragOverBounds
            onDragEnded: if (contentY < -80) screenState.refresh()
            header: Item {
                width: list.width
                height: screenState.refreshing ? 40 : 0
                BusyIndicator { anchors.centerIn: parent; visible: screenState.refreshing; running: visible; width: 28; height: 28 }
            }
            delegate: DownloadCard {
                width: list.width
                screen: screenState
            }
        }
    }

    // The confirmation of a delete or of clearing the completed downloads: a modal dialog over the
    // whole window, as the program's other questions are; a click beside it answers "İptal".
    Popup {
        id: confirmDialog
        objectName: "downloadsConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        visible: screenState.confirmShown
        modal: true
        width: Math.min(420, (parent ? parent.width : 420) - 48)
        padding: 24
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        onClosed: screenState.dismissConfirm()
        Overlay.modal: Rectangle { objectName: "downloadsConfirmDim"; color: AppTheme.scrim }
        background: Rectangle { radius: 16; color: AppTheme.surface }
        contentItem: Column {
            id: confirmBody
            spacing: 14
            Text {
                objectName: "confirmHeading"
                text: screenState.confirmHeading
                color: AppTheme.onSurface
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: screenState.confirmMessage
                color: AppTheme.withOpacity(AppTheme.onSurface, 0.7)
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                Button { objectName: "confirmCancel"; flat: true; text: "İptal"; onClicked: screenState.dismissConfirm() }
                Rectangle {
                    objectName: "confirmOk"
                    width: okText.implicitWidth + 32
                    height: 40
                    radius: 10
                    color: AppTheme.withOpacity(AppTheme.error, 0.15)
                    Text { id: okText; anchors.centerIn: parent; text: screenState.confirmLabel; color: AppTheme.error; font.weight: Font.DemiBold }
                    MouseArea { anchors.fill: parent; cursorShape: AppTheme.clickCursor(true); onClicked: screenState.confirm() }
                }
            }
        }
    }
}
