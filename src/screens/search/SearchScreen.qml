import QtQuick
import QtQuick.Controls
import Tesmora

// The full-page search: title bar with back arrow, the field, then the initial view (suggestions
// and popular searches), a spinner, the result list or the no-results view. SearchScreenState
// holds every rule; this file lays out and forwards input.
Rectangle {
    id: page
    objectName: "searchScreen"
    required property SearchScreenState pageState
    color: AppTheme.background

    // The field takes the focus once the page is drawn.
    Component.onCompleted: Qt.callLater(() => field.forceActiveFocus())

    Connections {
        target: page.pageState
        function onFieldTextChanged() {
            if (field.text !== page.pageState.fieldText)
                field.text = page.pageState.fieldText
        }
    }

    Item {
        id: titleBar
        width: parent.width
        height: 56
        ThemeIcon {
            objectName: "backButton"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow_back"
            color: AppTheme.onSurface
            size: 24
            MouseArea {
                anchors.fill: parent
                anchors.margins: -8
                cursorShape: AppTheme.clickCursor(true)
                onClicked: page.pageState.close()
            }
        }
        Text {
            x: 56
            anchors.verticalCenter: parent.verticalCenter
            text: "Arama"
            color: AppTheme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
    }

    TextField {
        id: field
        objectName: "searchField"
        anchors.top: titleBar.bottom
        x: 16
        width: parent.width - 32
        leftPadding: 44
        rightPadding: 44
        placeholderText: "Film, dizi veya anime ara"
        onTextEdited: page.pageState.onSearchChanged(text)
        onAccepted: page.pageState.submit(text)
        ThemeIcon {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            color: AppTheme.withOpacity(AppTheme.onSurface, 0.6)
            size: 20
        }
        ThemeIcon {
            objectName: "clearButton"
            visible: field.text.length > 0
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "close"
            color: AppTheme.withOpacity(AppTheme.onSurface, 0.6)
            size: 18
            MouseArea {
                anchors.fill: parent
                anchors.margins: -8
                cursorShape: AppTheme.clickCursor(true)
                onClicked: page.pageState.clear()
            }
        }
    }

    Item {
        id: body
        anchors.top: field.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        width: parent.width
        readonly property string state: page.pageState.viewState

        // Initial view: suggestions, then the popular searches.
        Flickable {
            objectName: "initialView"
            visible: body.state === "initial"
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            contentHeight: initialColumn.height
            clip: true
            Column {
                id: initialColumn
                width: parent.width
                spacing: 12
                Text {
                    visible: page.pageState.suggestionRows.length > 0
                    text: "Öneriler"
                    color: AppTheme.onSurface
                    font.pixelSize: 18
                    font.bold: true
                }
                Repeater {
                    model: page.pageState.suggestionRows
                    Item {
                        objectName: "suggestion_" + index
                        width: initialColumn.width
                        height: 52
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 14
                            ThemeIcon { name: modelData.icon; color: AppTheme.primary; size: 22; anchors.verticalCenter: parent.verticalCenter }
                            Column {
                                Text { text: modelData.label; textFormat: Text.PlainText; color: AppTheme.onSurface; font.pixelSize: 15 }
                                Text { text: modelData.subtitle; color: AppTheme.withOpacity(AppTheme.onSurface, 0.55); font.pixelSize: 12 }
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: AppTheme.clickCursor(true)
                            onClicked: page.pageState.pickSuggestion(index)
                        }
                    }
                }
                Text {
                    text: "Popüler Aramalar"
                    color: AppTheme.onSurface
                    font.pixelSize: 18
                    font.bold: true
                }
                Flow {
                    width: initialColumn.width
                    spacing: 8
                    Repeater {
                        model: page.pageState.popularChips
                        Rectangle {
                            objectName: "popular_" + index
                            width: chipRow.width + 24
                            height: 34
                            radius: 17
                            color: AppTheme.withOpacity(AppTheme.primary, chipArea.containsMouse ? 0.3 : 0.18)
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: 6
                                ThemeIcon { anchors.verticalCenter: parent.verticalCenter; name: modelData.icon; color: AppTheme.onSurface; size: 16 }
                                Text { text: modelData.label; textFormat: Text.PlainText; color: AppTheme.onSurface; font.pixelSize: 14 }
                            }
                            MouseArea {
                                id: chipArea
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: AppTheme.clickCursor(true)
                                onClicked: page.pageState.pickPopular(index)
                            }
                        }
                    }
                }
            }
        }

        BusyIndicator {
            objectName: "searchSpinner"
            anchors.centerIn: parent
            visible: body.state === "loading"
            running: visible
        }

        ListView {
            id: resultList
            objectName: "resultList"
            visible: body.state === "results"
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            clip: true
            spacing: 12
            model: page.pageState.results
            // Only the very end of a list that can scroll asks for the next page.
            onContentYChanged: if (atYEnd && contentHeight > height) page.pageState.loadMore()
            delegate: Rectangle {
                id: cardItem
                objectName: "result_" + index
                required property var card
                required property int index
                width: resultList.width
                height: 166
                radius: 12
                color: AppTheme.withOpacity(AppTheme.onSurface, cardArea.containsMouse ? 0.08 : 0.05)
                Rectangle {
                    id: posterBox
                    x: 8
                    y: 8
                    width: 100
                    height: 150
                    radius: 8
                    color: AppTheme.surface
                    ThemeIcon {
                        anchors.centerIn: parent
                        visible: poster.status !== Image.Ready
                        name: "error_outline"
                        color: AppTheme.withOpacity(AppTheme.onSurface, 0.4)
                        size: 28
                    }
                    CachedNetworkImage {
                        id: poster
                        anchors.fill: parent
                        url: cardItem.card.posterUrl ? cardItem.card.posterUrl.toString() : ""
                        radius: 8
                    }
                }
                Column {
                    x: posterBox.x + posterBox.width + 14
                    y: 10
                    width: parent.width - x - 40
                    spacing: 6
                    Text {
                        objectName: "resultTitle"
                        width: parent.width
                        text: cardItem.card.title
                        textFormat: Text.PlainText
                        color: AppTheme.onSurface
                        font.pixelSize: 16
                        font.bold: true
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Row {
                        spacing: 10
                        Rectangle {
                            width: typeText.width + 12
                            height: 20
                            radius: 6
                            color: AppTheme.withOpacity(AppTheme.primary, 0.25)
                            Text { id: typeText; anchors.centerIn: parent; text: cardItem.card.typeLabel; color: AppTheme.onSurface; font.pixelSize: 11; font.bold: true }
                        }
                        Row {
                            spacing: 3
                            ThemeIcon { anchors.verticalCenter: parent.verticalCenter; name: "star"; color: AppTheme.amber; size: 15 }
                            Text { objectName: "resultRating"; anchors.verticalCenter: parent.verticalCenter; text: cardItem.card.ratingText; textFormat: Text.PlainText; color: AppTheme.amber; font.pixelSize: 13 }
                        }
                        Row {
                            visible: cardItem.card.hasDate
                            spacing: 3
                            ThemeIcon { anchors.verticalCenter: parent.verticalCenter; name: "calendar_today"; color: AppTheme.withOpacity(AppTheme.onSurface, 0.6); size: 14 }
                            Text { anchors.verticalCenter: parent.verticalCenter; text: cardItem.card.dateText; textFormat: Text.PlainText; color: AppTheme.withOpacity(AppTheme.onSurface, 0.6); font.pixelSize: 13 }
                        }
                    }
                    Rectangle {
                        visible: cardItem.card.genresText.length > 0
                        width: Math.min(parent.width, genresLabel.implicitWidth + 12)
                        height: 20
                        radius: 6
                        color: AppTheme.withOpacity(AppTheme.onSurface, 0.08)
                        Text { id: genresLabel; objectName: "resultGenres"; x: 6; width: parent.width - 12; anchors.verticalCenter: parent.verticalCenter; text: cardItem.card.genresText; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1; color: AppTheme.withOpacity(AppTheme.onSurface, 0.7); font.pixelSize: 11 }
                    }
                    Text {
                        objectName: "resultOverview"
                        visible: cardItem.card.overview.length > 0
                        width: parent.width
                        text: cardItem.card.overview
                        textFormat: Text.PlainText
                        color: AppTheme.withOpacity(AppTheme.onSurface, 0.6)
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                    }
                }
                ThemeIcon {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron_right"
                    color: AppTheme.withOpacity(AppTheme.onSurface, 0.5)
                    size: 26
                }
                MouseArea {
                    id: cardArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: AppTheme.clickCursor(true)
                    onClicked: page.pageState.openResult(cardItem.index)
                }
            }
            footer: Item {
                width: resultList.width
                height: page.pageState.hasMore ? 56 : 0
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: page.pageState.hasMore && page.pageState.isLoading
                    running: visible
                }
            }
        }

        Column {
            objectName: "noResultsView"
            visible: body.state === "noResults"
            anchors.centerIn: parent
            spacing: 10
            ThemeIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "search_off"; color: AppTheme.withOpacity(AppTheme.onSurface, 0.4); size: 56 }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Sonuç bulunamadı"; color: AppTheme.onSurface; font.pixelSize: 18; font.bold: true }
            Text { objectName: "noResultsText"; anchors.horizontalCenter: parent.horizontalCenter; text: page.pageState.noResultsText; textFormat: Text.PlainText; color: AppTheme.withOpacity(AppTheme.onSurface, 0.6); font.pixelSize: 14 }
        }
    }
}
