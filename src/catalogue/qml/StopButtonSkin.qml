PlayerButtonSkin {
    pictureName: "stopButton"
}
