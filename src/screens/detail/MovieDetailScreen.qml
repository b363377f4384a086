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
        DetailActionButton { objectName: "watchButton"; label: "İZLE"; icon: "play_arrow"; onClicked: page.movieState.watchMovie() }
        DetailActionButton { objectName: "trailerButton"; label: "FRAGMAN"; icon: "info"; onClicked: page.pageState.watchTrailer() }
        DetailActionButton { objectName: "downloadButton"; label: "İNDİR"; icon: "download"; violet: true; onClicked: page.movieState.showDownloadDialog() }
    }
}
