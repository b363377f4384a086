import QtQuick
import QtQuick.Controls
import Tesmora

// The page's backdrop, decoded at 1920 x 1080; the poster while it loads, when it fails or when
// there is none; black with a movie icon without a poster.
Item {
    id: root
    objectName: "detailBackdrop"
    property string backdropUrl
    property string posterUrl
    readonly property bool backdropShown: backdrop.status === Image.Ready
    // Under the trailer's player the pictures are given back (NetworkImages.coveredReleased) and
    // come again from the disk cache on return, without the poster standing in meanwhile.
    readonly property bool held: visible || !NetworkImages.coveredReleased
    property bool backdropLoadedOnce: false
    // Shown, or coming back: one expression, so that no binding sees the two halves apart.
    readonly property bool backdropStands: backdrop.status === Image.Ready
        || (backdropLoadedOnce && (backdrop.status === Image.Loading || backdrop.status === Image.Null))
    // A poster link of blanks only counts as none: black with the movie-creation icon.
    readonly property bool posterShown: !backdropStands && posterUrl.trim() !== ""
    readonly property bool iconShown: !backdropStands && posterUrl.trim() === ""

    Image {
        id: backdrop
        objectName: "backdropImage"
        anchors.fill: parent
        source: root.held ? NetworkImages.safe(root.backdropUrl) : ""
        asynchronous: true
        cache: true
        fillMode: Image.PreserveAspectCrop
        // In pixels of this screen (Qt does not scale a web picture's sourceSize).
        sourceSize: Qt.size(Math.ceil(1920 * Screen.devicePixelRatio), Math.ceil(1080 * Screen.devicePixelRatio))
        visible: status === Image.Ready
        onStatusChanged: if (status === Image.Ready) root.backdropLoadedOnce = true
    }
    Item {
        anchors.fill: parent
        visible: root.posterShown
        Image {
            id: poster
            objectName: "posterFallback"
            anchors.fill: parent
            source: root.posterShown && root.held ? NetworkImages.safe(root.posterUrl) : ""
            asynchronous: true
            cache: true
            fillMode: Image.PreserveAspectCrop
            visible: status === Image.Ready
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: poster.status === Image.Loading
            visible: running
        }
        ThemeIcon {
            objectName: "posterFailedIcon"
            anchors.centerIn: parent
            visible: poster.status === Image.Error || poster.source.toString() === ""
            name: "movie"
            color: AppTheme.withOpacity(AppTheme.onSurface, 0.3)
            size: 64
        }
    }
    Rectangle {
        objectName: "blackBackdrop"
        anchors.fill: parent
        visible: root.iconShown
        color: "black"
        ThemeIcon {
            objectName: "movieCreationIcon"
            anchors.centerIn: parent
            name: "movie_creation"
            color: AppTheme.withOpacity(AppTheme.onSurface, 0.3)
            size: 96
        }
    }
}
