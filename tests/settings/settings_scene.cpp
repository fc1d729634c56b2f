// Shows the broadcast screen with one of the settings panels open, against an in-process
// development back end, for looking at under Xvfb. Prints "ready" once the panel stands.
//
//   settings_scene [--window-size WxH] [--android] [--seconds N]
//                  menu | quality | gps | share | help | help-end | about | profile | profile-reading
//                  | title | videotitle | cover | cover-still
#include "settingsfixture.h"
#include "../support/scene.h"

// Builds up in a fixed order: back end, sign-in, screen, then the event or action that opens the
// wanted panel, then waits for that panel to fill. A failed start or a missing panel ends with 1,
// but a wait that merely times out is not checked later on, so the scene then stands as far as it
// got.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Set before the fixture and the screen exist, so that the live group finds the simulated
    // camera when it is created.
    vexilon::media::MediaDevices::setMode(vexilon::media::MediaDevices::Mode::Simulated);
    const SceneOptions options(app.arguments());
    QString shot = QStringLiteral("menu");
    bool android = false;
    // The last argument that is not --android names the scene. A name found in no branch below
    // behaves like "menu": the screen stands with no panel opened.
    for (const QString& arg : options.rest) {
        if (arg == u"--android")
            android = true;
        else
            shot = arg;
    }

    // start() stores "none" as the location source for the Quick Tests, so the setting can be
    // removed only after it, and before the screen is created.
    SettingsFixture fixture;
    QString error;
    if (!fixture.start(&error)) {
        std::fprintf(stderr, "back end: %s\n", qPrintable(error));
        return 1;
    }
    fixture.setAndroidEdition(android);
    // The location panel follows the replayed log shipped with the application.
    QSettings(QStringLiteral("Vexilon"), QStringLiteral("Vexilon")).remove(QStringLiteral("location/source"));
    fixture.signInOwner();
    // waitFor() only bounds the time; whether the sign-in worked is asked again afterwards.
    waitFor([&] { return fixture.signedIn(); }, 10000);
    if (!fixture.signedIn()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }

    QQuickView view;
    vexilon::controls::ArtworkProvider::install(view.engine());
    QObject* controller = showBroadcastScreen(view, options.size);
    if (!controller)
        return 1;
    // The recording title scene skips this because it needs the live tab, which it selects itself
    // further down.
    if (shot != u"videotitle")
        QMetaObject::invokeMethod(controller, "buttonBarChange", Q_ARG(int, 2));

    using vexilon::core::SetEvent;
    // Maps a scene to the code that opens its panel and the name under which the controller hands
    // that panel out. Scenes sharing an entry, such as help and help-end, differ only in the steps
    // around the opening. "menu" and "videotitle" are absent since no settings event opens them.
    const QHash<QString, QPair<quint32, QString>> panels{
        {QStringLiteral("quality"), {SetEvent::SET_QUALITY, QStringLiteral("_liveQualityPanel")}},
        {QStringLiteral("gps"), {SetEvent::SET_GPS, QStringLiteral("_gpsPanel")}},
        {QStringLiteral("share"), {SetEvent::SET_SHARE, QStringLiteral("_sharePanel")}},
        {QStringLiteral("help"), {SetEvent::SET_HELP, QStringLiteral("_helpPanel")}},
        {QStringLiteral("help-end"), {SetEvent::SET_HELP, QStringLiteral("_helpPanel")}},
        {QStringLiteral("about"), {SetEvent::SET_ABOUT, QStringLiteral("_aboutPanel")}},
        {QStringLiteral("profile"), {SetEvent::SET_MODIFYINFO, QStringLiteral("_modifyInfoPanel")}},
        {QStringLiteral("profile-reading"), {SetEvent::SET_MODIFYINFO, QStringLiteral("_modifyInfoPanel")}},
        {QStringLiteral("title"), {SetEvent::SET_TITLE, QStringLiteral("_ChannelTitlePanel")}},
        {QStringLiteral("cover"), {SetEvent::SET_COVER, QStringLiteral("_facePlanPanel")}},
        {QStringLiteral("cover-still"), {SetEvent::SET_COVER, QStringLiteral("_facePlanPanel")}},
    };
    // The title is changed and seen in the client's room information before the panel opens, so
    // the panel starts out with the long non-Latin text.
    if (shot == u"title") {
        const QString title = QStringLiteral("周末户外直播：西湖夜游");
        fixture.setRoomTitleElsewhere(title);
        waitFor([&] { return vexilon::session::ChatClass::getInstance()->getRoomInfo()->title() == title; }, 5000);
    }
    if (shot == u"videotitle") {
        // A short broadcast from the live tab; its stop opens the recording title panel.
        QMetaObject::invokeMethod(controller, "buttonBarChange", Q_ARG(int, 1));
        QObject* live = view.rootObject()->property("liveGroup").value<QObject*>();
        QObject* cam = live->property("controller").value<QObject*>();
        // The broadcast is started only once the preview runs, or after 3 seconds at most.
        waitFor([&] { return cam->property("previewActive").toBool(); }, 3000);
        // The same handler starts and stops the broadcast. Between the two calls the scene waits
        // up to 15 seconds for a snapshot path, then lets the recording run 2 seconds more.
        QMetaObject::invokeMethod(cam, "btFuncLiveHandle");
        waitFor([&] { return !cam->property("snapPath").toString().isEmpty(); }, 15000);
        pause(2000);
        QMetaObject::invokeMethod(cam, "btFuncLiveHandle");
        pause(800);
    }
    // Has to come before the event below: the web host must already be the silent one when the
    // profile panel opens and starts to read.
    if (shot == u"profile-reading")
        fixture.useCannedWeb(QStringLiteral("silent"));  // the read never ends
    if (panels.contains(shot)) {
        const auto [code, field] = panels.value(shot);
        // Goes through the same channel as a tap in the menu would, so the screen opens the panel
        // itself; the scene only fetches it afterwards.
        SetEvent::setDispatcher().send(SetEvent(code));
        QObject* panel = nullptr;
        QMetaObject::invokeMethod(controller, "panel", Q_RETURN_ARG(QObject*, panel), Q_ARG(QString, field));
        if (!panel) {
            std::fprintf(stderr, "no panel %s\n", qPrintable(field));
            return 1;
        }
        waitFor([&] { return panel->property("slidIn").toBool(); }, 3000);
        if (shot == u"cover")
            pause(800);
        // A time stamp above 0 shows that a first position from the replayed log has reached the
        // panel.
        if (shot == u"gps")
            waitFor([&] { return panel->property("_geoInfo").value<QObject*>()->property("_timeStamp").toDouble() > 0; },
                    5000);
        // The fields become editable once the profile has been read, so the picture shows it
        // filled in; "profile-reading" leaves this wait out.
        if (shot == u"profile")
            waitFor([&] { return panel->property("controller").value<QObject*>()->property("editable").toBool(); },
                    5000);
        // The still is taken at the size of the panel's own `uic` item, after a pause that lets
        // the panel settle.
        if (shot == u"cover-still") {
            QObject* c = panel->property("controller").value<QObject*>();
            pause(800);
            QObject* uic = panel->property("uic").value<QObject*>();
            QMetaObject::invokeMethod(c, "snap", Q_ARG(QSizeF, QSizeF(uic->property("width").toDouble(),
                                                                        uic->property("height").toDouble())));
        }
        // The help list gets a moment to lay itself out before it is moved to its end.
        if (shot == u"help-end") {
            pause(300);
            QObject* area = panel->property("_areaHelp").value<QObject*>();
            QMetaObject::invokeMethod(area, "positionViewAtEnd");
        }
    }
    // Opened by the stop of the broadcast above, so the panel is only looked up here, with no
    // event sent.
    if (shot == u"videotitle") {
        QObject* panel = nullptr;
        QMetaObject::invokeMethod(controller, "panel", Q_RETURN_ARG(QObject*, panel),
                                  Q_ARG(QString, QStringLiteral("_videoTitleModifyPanel")));
        if (!panel) {
            std::fprintf(stderr, "the recording title panel did not open\n");
            return 1;
        }
    }
    // One last pause for running animations before the scene is reported ready. For "videotitle"
    // the fixed pauses add up to 2000 + 800 + 800 = 3600 ms, on top of its waits.
    pause(800);
    return standReady(app, options.seconds);
}
