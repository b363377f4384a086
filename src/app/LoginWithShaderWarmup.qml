import QtQuick
import Tesmora

// The login page with the shader warm-up layer over it for the first 400 ms. The layer is a
// sibling above the page, so removing it leaves the page (and what was typed) untouched; it takes
// no pointer input, so clicks reach the page meanwhile.
Item {
    id: wrapper
    objectName: "loginWithShaderWarmup"
    required property LoginWithShaderWarmupState pageState
    readonly property LoginWithShaderWarmupState warmupState: pageState

    Component.onCompleted: Qt.callLater(function() { if (wrapper) wrapper.pageState.start() })

    LoginScreen {
        anchors.fill: parent
        pageState: wrapper.pageState.login
    }
    Loader {
        anchors.fill: parent
        active: wrapper.pageState.showWarmupLayer
        sourceComponent: ShaderWarmupLayer { objectName: "warmupLayer" }
    }
}
