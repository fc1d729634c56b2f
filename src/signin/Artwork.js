.pragma library

// The address of one of the sign-in pictures, in the variant that stays sharp when the
// picture is drawn `shown` times its design size on a screen of pixel ratio `ratio`.
function picture(name, extension, shown, ratio) {
    return "images/" + name + (shown * ratio > 1.01 ? "@2x" : "") + "." + extension
}
