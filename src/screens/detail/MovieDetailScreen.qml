import QtQuick
import Tesmora

// The movie page: facts, cast, description and İZLE / FRAGMAN / İNDİR over the backdrop.
DetailScaffold {
    id: page
    objectName: "movieDetailScreen"
    readonly property var movieState: pageState

    FactsLine { width: parent.width; pageWidth: page.width; pageState: page.pageState }
    Item { width: 1; height: 8 }
    CastStrip { width: parent.width; pageState: page.pageState }
    Item { width: 1; height: 8 }
    ExpandableDescription { width: parent.width; description: page.pageState ? page.pageState.description : "" }
    Item { width: 1; height: 8 }
    Flow {
        width: parent.width
        spacing: 16
        DetailActionButton { objectName: "watchButton"; label: "İZLE"; glyph: "\u25B6"; primary: true; onClicked: page.movieState.watchMovie() }
        DetailActionButton { objectName: "trailerButton"; label: "FRAGMAN"; glyph: "\uD83C\uDF9E"; onClicked: page.pageState.watchTrailer() }
        DetailActionButton { objectName: "downloadButton"; label: "İNDİR"; glyph: "\u2B07"; onClicked: page.movieState.showDownloadDialog() }
    }
}
