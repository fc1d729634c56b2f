PlayerButtonSkin {
    pictureName: "returnButton"
}
