import Vexilon.Broadcast

// The broadcast screen, shown once the user has signed in. Importing its module here loads
// it, with everything behind it, at that moment and not at start-up.
MobileView {}
