.pragma library

// The address of one of the sign-in pictures (served by the artwork image provider), in the variant that stays sharp when the
// picture is drawn `shown` times its design size on a screen of pixel ratio `ratio`.
// Before its window is on a screen an item's Screen.devicePixelRatio is 0: the primary
// screen's ratio stands in, so that the picture is not decoded twice.
function picture(name, extension, shown, ratio) {
    const r = ratio > 0 ? ratio
                        : (Qt.application.screens.length > 0 ? Qt.application.screens[0].devicePixelRatio : 1)
    return "image://artwork/Vexilon/Signin/images/" + name + (shown * r > 1.01 ? "@2x" : "") + "." + extension
}
