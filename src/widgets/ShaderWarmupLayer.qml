import QtQuick

// Draws ShaderWarmupOverlay centred at opacity 0.02 (0 would let the scene graph skip the very
// drawing that warms it up) without taking any pointer input: the overlay lives far outside the
// window, where no event can reach it, and is drawn here through a texture of it. Its controls
// keep their enabled look, and clicks go to whatever lies below this layer.
Item {
    id: layer
    opacity: 0.02

    Item {
        id: holder
        x: -100000
        width: overlay.implicitWidth
        height: overlay.implicitHeight
        ShaderWarmupOverlay { id: overlay; anchors.fill: parent }
    }

    ShaderEffectSource {
        objectName: "warmupTexture"
        anchors.centerIn: parent
        width: holder.width
        height: holder.height
        sourceItem: holder
        live: true
    }
}
