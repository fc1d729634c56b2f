// The screen's routing of panel notifications: which panel each notification creates, how it
// is placed and prepared, which code removes it, and the tabs' panels. The panels are made by
// the screen's PanelLayer, as in MobileView. Each route's address holds a small recording
// panel (routingpanel.qml) under a test root; a second root holds faulty panels.
#include <vexilon/broadcast/mobileview.h>
#include <vexilon/broadcast/panelroutes.h>

#include <vexilon/core/benchparam.h>
#include <vexilon/core/events.h>
#include <vexilon/core/geolocationinfo.h>

#include <vexilon/platform/platform.h>

#include <vexilon_config.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace vexilon;
using namespace Qt::StringLiterals;
using namespace vexilon::broadcast;
using namespace vexilon::core;

// Sends real notifications through the dispatchers and watches what the controller opens. A
// notification goes from the dispatcher to the controller, the PanelLayer makes the panel, and the
// test finds it by its field name. Each test function and data row gets a view of its own.
class RoutingTest : public QObject {
    Q_OBJECT

    QQmlEngine* engine = nullptr;
    QQuickItem* view = nullptr;
    // Owned by the view and gone with it.
    MobileViewController* ctl = nullptr;

    // Sends the notification that opens `route`, with what its setup needs.
    static void sendOpening(const PanelOpenRoute& route)
    {
        // Only the route's own channel may carry its code, as the same number means something else
        // on another. The square event always carries a number, an id and a label, so that each of
        // its setups finds its arguments. The play request has an address and no code.
        switch (route.channel) {
        case Opener::SetEvent: SetEvent::setDispatcher().send(SetEvent(route.code)); break;
        case Opener::SquareEvent:
            SquareEvent::setDispatcher().send(SquareEvent(
                route.code, 4, QVariantMap{{QStringLiteral("id"), 7}, {QStringLiteral("label"), QStringLiteral("热门")}}));
            break;
        case Opener::PlayHistoryEvent:
            PlayHistoryEvent::playHistoryDispatcher().send(PlayHistoryEvent(QStringLiteral("http://127.0.0.1/a.flv")));
            break;
        }
    }

    // The recording panel logs each call as a list with the method name first and the arguments
    // after it, such as setChannel, 7, 热门, 0.
    QVariantList calls(QObject* panel) { return panel->property("calls").toList(); }
    // value() gives an empty entry when the index is out of range, so a missing call ends in a
    // failed comparison and not in a crash.
    QVariantList call(QObject* panel, int i) { return calls(panel).value(i).toList(); }

private slots:
    void initTestCase() { setPanelRootForTesting(QStringLiteral("qrc:/RoutingTest/")); }
    void cleanupTestCase() { setPanelRootForTesting({}); }

    // Builds the smallest screen that can show panels. The sizes return in the checks: 640 by 920
    // for a full panel, and 920 less the bar's 100 for a tab's panel.
    void init()
    {
        engine = new QQmlEngine;
        engine->addImportPath(QString::fromUtf8(config::kQmlDir));
        QQmlComponent c(engine);
        c.setData("import QtQuick\nimport Vexilon.Broadcast\n"
                  "Item { id: root; width: 640; height: 920; property alias controller: ctl\n"
                  "  MobileViewController { id: ctl; view: root }\n"
                  "  PanelLayer { anchors.fill: parent; controller: ctl; barHeight: 100 } }",
                  QUrl());
        // The created item has no parent, so cleanup() must delete it. The component may go out of
        // scope, as the item does not depend on it.
        view = qobject_cast<QQuickItem*>(c.create());
        QVERIFY2(view, qPrintable(c.errorString()));
        ctl = view->property("controller").value<MobileViewController*>();
        QVERIFY(ctl);
        ctl->initHandle(640);
        // Subscribes the controller to the dispatchers. Without this call the notifications sent
        // by the tests would open nothing.
        ctl->addListenter();
    }
    void cleanup()
    {
        delete view;  // with the controller and its panels
        // Removed panels wait for a deferred deletion. It is forced here because QML objects have
        // to be gone before their engine is.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete engine;
        // Done here and not at the end of the faulty panel test, because a failed check returns
        // from a test early while cleanup() still runs.
        setPanelRootForTesting(QStringLiteral("qrc:/RoutingTest/"));
    }

    // Every row of the table: the notification makes the row's panel, which gets the setup
    // call the row names, and its close code (where it has one) removes it again.
    void everyRowOpensItsPanelWithItsSetup()
    {
        QSignalSpy failures(ctl, &MobileViewController::panelFailed);
        for (const PanelOpenRoute& route : panelOpenRoutes()) {
            const PanelRoute& panelRoute = routeOf(route.kind);
            const QByteArray label = QByteArray(panelRoute.component) + " via code " + QByteArray::number(route.code);
            sendOpening(route);
            // Looked up straight after sending: the panel must exist by the time send() returns.
            QObject* p = ctl->panel(QLatin1String(panelRoute.field));
            QVERIFY2(p, label.constData());
            const QByteArray method = setupMethodName(route.setup);
            if (method.isEmpty()) {
                // A row without a setup must not call anything on its panel.
                QVERIFY2(calls(p).isEmpty(), label.constData());
            } else {
                QCOMPARE(calls(p).size(), 1);
                QCOMPARE(call(p, 0).value(0).toByteArray(), method);
            }
            // Closing also prepares the next row. Two rows open VideoSpace, and the second must
            // start from a new panel with an empty call log.
            if (panelRoute.panelCode) {
                PanelEvent::panelDispatcher().send(PanelEvent(*panelRoute.panelCode));
                QVERIFY2(!ctl->panel(QLatin1String(panelRoute.field)), label.constData());
            }
        }
        QCOMPARE(failures.count(), 0);
    }

    // A panel that lacks its setup method, or spells it otherwise, or only inherits it, is
    // reported loudly and not left on the screen half set up.
    void aPanelWithoutItsOwnSetupMethodFails_data()
    {
        QTest::addColumn<quint32>("setKind");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("method");
        // The method column holds the name the controller looks for, not what the faulty panel
        // declares. It must turn up both in the critical message and in the failure signal.
        QTest::newRow("missing") << SetEvent::SET_COVER << "_facePlanPanel" << "setCam";
        QTest::newRow("misspelt") << SetEvent::SET_GPS << "_gpsPanel" << "setGeoInfo";
        QTest::newRow("inherited") << SetEvent::SET_VIDEOTITLE << "_videoTitleModifyPanel" << "setSnapMsg";
    }
    void aPanelWithoutItsOwnSetupMethodFails()
    {
        QFETCH(quint32, setKind);
        QFETCH(QString, field);
        QFETCH(QString, method);
        // The controller already exists at this point, so the switch works only because the
        // address is put together when a panel is opened.
        setPanelRootForTesting(QStringLiteral("qrc:/RoutingFaulty/"));
        QSignalSpy failures(ctl, &MobileViewController::panelFailed);
        // Has to precede the sending. It keeps the expected message out of the output and also
        // fails the test if the message never comes.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"declares no method "_s + method));
        SetEvent::setDispatcher().send(SetEvent(setKind));
        QCOMPARE(failures.count(), 1);
        QVERIFY2(failures[0][0].toString().contains(method), qPrintable(failures[0][0].toString()));
        // Retries while the event loop runs, so the half made panel may be taken away a little
        // later than the failure is reported.
        QTRY_COMPARE(ctl->openPanelCount(), 0);
        QVERIFY(!ctl->panel(field));
    }

    void setEventsOpenAndPanelEventsClose_data()
    {
        QTest::addColumn<quint32>("setKind");
        QTest::addColumn<QString>("field");
        QTest::addColumn<quint32>("panelKind");
        // The numbers in a row's name are the opening and the closing code. They mostly differ, as
        // with help, which opens on 10 and closes on 9.
        QTest::newRow("profile 8/4") << SetEvent::SET_MODIFYINFO << "_modifyInfoPanel" << PanelEvent::PANEL_MODIFY;
        QTest::newRow("quality 4/5") << SetEvent::SET_QUALITY << "_liveQualityPanel" << PanelEvent::PANEL_QUALITY;
        QTest::newRow("help 10/9") << SetEvent::SET_HELP << "_helpPanel" << PanelEvent::PANEL_HELP;
        QTest::newRow("recording 15/15") << SetEvent::SET_VIDEOTITLE << "_videoTitleModifyPanel"
                                         << PanelEvent::PANEL_VIDEOTITLE;
    }
    void setEventsOpenAndPanelEventsClose()
    {
        QFETCH(quint32, setKind);
        QFETCH(QString, field);
        QFETCH(quint32, panelKind);
        SetEvent::setDispatcher().send(SetEvent(setKind));
        QObject* p = ctl->panel(field);
        QVERIFY(p);
        auto* item = qobject_cast<QQuickItem*>(p);
        // Maps the panel's corner into the view. These panels cover the whole screen, button bar
        // included.
        QCOMPARE(item->mapToItem(view, QPointF(0, 0)), QPointF(0, 0));
        QCOMPARE(item->width(), 640.0);
        QCOMPARE(item->height(), 920.0);
        QCOMPARE(ctl->openPanelCount(), 1);
        // A close code of another kind leaves it; its own removes it.
        PanelEvent::panelDispatcher().send(PanelEvent(panelKind == PanelEvent::PANEL_HELP ? PanelEvent::PANEL_ABOUT
                                                                                          : PanelEvent::PANEL_HELP));
        // The foreign code is help's, or about's when help itself is under test, so it never
        // matches the open panel.
        QVERIFY(ctl->panel(field));
        // A guarded pointer, because p itself would dangle once the panel is deleted.
        QPointer<QObject> guard(p);
        PanelEvent::panelDispatcher().send(PanelEvent(panelKind));
        // The reference goes at once, the object only with the deferred deletion, which is why the
        // two are checked separately.
        QCOMPARE(ctl->panel(field), nullptr);
        QCOMPARE(ctl->openPanelCount(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull());
    }

    void aSecondOpeningReplacesThePanelOfItsKind()
    {
        SetEvent::setDispatcher().send(SetEvent(SetEvent::SET_HELP));
        QPointer<QObject> first = ctl->panel(QStringLiteral("_helpPanel"));
        SetEvent::setDispatcher().send(SetEvent(SetEvent::SET_HELP));
        QVERIFY(ctl->panel(QStringLiteral("_helpPanel")) != first.data());
        // A count of 1 rules out both a second opening that was ignored after removing the first
        // and two help panels lying on top of each other.
        QCOMPARE(ctl->openPanelCount(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());  // no panel is left on the screen without its reference
    }

    void reservedAndUndefinedCodesOpenNothing()
    {
        // SET_INFO, SET_CHANNEL and SET_QUIT are named codes that still have no panel. They are
        // treated here like the undefined numbers, down to 0 and up to 99.
        for (quint32 code : {SetEvent::SET_INFO, SetEvent::SET_CHANNEL, SetEvent::SET_QUIT, 0u, 12u, 13u, 14u, 99u})
            SetEvent::setDispatcher().send(SetEvent(code));
        SquareEvent::setDispatcher().send(SquareEvent(0));
        // A close code that matches no open panel must pass without effect.
        PanelEvent::panelDispatcher().send(PanelEvent(13));
        QCOMPARE(ctl->openPanelCount(), 0);
    }

    void panelsAreHandedWhatTheyNeed()
    {
        // Set before sending, because the setup reads the camera index and the recording's name
        // from the controller at the moment the panel is made.
        ctl->setProperty("cameraIndex", 1);
        ctl->setProperty("snapMsg", QStringLiteral("record/10001/abc.flv"));
        SetEvent::setDispatcher().send(SetEvent(SetEvent::SET_COVER));
        SetEvent::setDispatcher().send(SetEvent(SetEvent::SET_GPS));
        SetEvent::setDispatcher().send(SetEvent(SetEvent::SET_VIDEOTITLE));
        QCOMPARE(call(ctl->panel(QStringLiteral("_facePlanPanel")), 0), (QVariantList{QStringLiteral("setCam"), 1}));
        const QVariantList geo = call(ctl->panel(QStringLiteral("_gpsPanel")), 0);
        QCOMPARE(geo.value(0).toString(), QStringLiteral("setGeoInfo"));
        QCOMPARE(geo.value(1).value<QObject*>(), ctl->geoLocationInfo());  // the screen's own record
        QCOMPARE(call(ctl->panel(QStringLiteral("_videoTitleModifyPanel")), 0),
                 (QVariantList{QStringLiteral("setSnapMsg"), QStringLiteral("record/10001/abc.flv")}));

        SquareEvent::setDispatcher().send(
            SquareEvent(SquareEvent::RANK_INFO, 0, QVariantMap{{QStringLiteral("id"), 7}, {QStringLiteral("label"), QStringLiteral("热门")}}));
        // The last argument comes from the route, not from the event: both square events carry the
        // number 0, yet RANK_INFO ends in 0 and CHANNEL_INFO below ends in 1.
        QCOMPARE(call(ctl->panel(QStringLiteral("_videoSpacePanel")), 0),
                 (QVariantList{QStringLiteral("setChannel"), 7, QStringLiteral("热门"), 0}));
        // Closes the first VideoSpace panel, so that entry 0 below belongs to the channel list's
        // own panel.
        PanelEvent::panelDispatcher().send(PanelEvent(PanelEvent::PANEL_VIDEOSPACE));
        SquareEvent::setDispatcher().send(
            SquareEvent(SquareEvent::CHANNEL_INFO, 0, QVariantMap{{QStringLiteral("id"), 3}, {QStringLiteral("label"), QStringLiteral("户外")}}));
        QCOMPARE(call(ctl->panel(QStringLiteral("_videoSpacePanel")), 0),
                 (QVariantList{QStringLiteral("setChannel"), 3, QStringLiteral("户外"), 1}));
        // For MY_INFO the event's number is the payload: the 12 sent here arrives as the argument
        // of setNum.
        SquareEvent::setDispatcher().send(SquareEvent(SquareEvent::MY_INFO, 12));
        QCOMPARE(call(ctl->panel(QStringLiteral("_mySpacePanel")), 0), (QVariantList{QStringLiteral("setNum"), 12}));
    }

    // The player is the exception to replacement: while one is open a further request is dropped,
    // whereas a second help request makes a new panel.
    void playRequestsWhileOnePlaysAreIgnored()
    {
        PlayHistoryEvent::playHistoryDispatcher().send(PlayHistoryEvent(QStringLiteral("http://127.0.0.1/a.flv")));
        QObject* player = ctl->panel(QStringLiteral("_videoHistoryPanel"));
        QVERIFY(player);
        QCOMPARE(calls(player), (QVariantList{QVariantList{QStringLiteral("setPlayUrl"), QStringLiteral("http://127.0.0.1/a.flv")}}));
        PlayHistoryEvent::playHistoryDispatcher().send(PlayHistoryEvent(QStringLiteral("http://127.0.0.1/b.flv")));
        QCOMPARE(ctl->panel(QStringLiteral("_videoHistoryPanel")), player);
        // Still one call, so the second address was not handed to the running player either.
        QCOMPARE(calls(player).size(), 1);
        PanelEvent::panelDispatcher().send(PanelEvent(PanelEvent::PANEL_HISTORYVIDEOPLAY));
        PlayHistoryEvent::playHistoryDispatcher().send(PlayHistoryEvent(QStringLiteral("http://127.0.0.1/b.flv")));
        QVERIFY(ctl->panel(QStringLiteral("_videoHistoryPanel")));
        // The old pointer is only compared, never followed, since its panel has been closed by
        // now.
        QVERIFY(ctl->panel(QStringLiteral("_videoHistoryPanel")) != player);
    }

    // Walks through tabs 0, 2 and 1. Leaving the live tab stops the camera preview and coming back
    // starts it; the tabs' panels replace each other on the way.
    void tabsOpenAndCloseTheirPanels()
    {
        QSignalSpy stopPreview(ctl, &MobileViewController::stopPreviewCam);
        QSignalSpy startPreview(ctl, &MobileViewController::previewCam);
        ctl->buttonBarChange(0);
        QCOMPARE(stopPreview.count(), 1);
        auto* square = qobject_cast<QQuickItem*>(ctl->panel(QStringLiteral("_squarePanel")));
        QVERIFY(square);
        QCOMPARE(square->height(), 920.0 - 100.0);  // the button bar's band stays free
        ctl->buttonBarChange(2);
        // The change of tab is what removes the square panel, which has no close code.
        QCOMPARE(ctl->panel(QStringLiteral("_squarePanel")), nullptr);
        QVERIFY(ctl->panel(QStringLiteral("_setPanel")));
        PanelEvent::panelDispatcher().send(PanelEvent(PanelEvent::PANEL_SET));
        QCOMPARE(ctl->panel(QStringLiteral("_setPanel")), nullptr);
        ctl->buttonBarChange(1);
        // Counted over the whole walk, so neither of the earlier changes may have started the
        // preview.
        QCOMPARE(startPreview.count(), 1);
        QCOMPARE(ctl->openPanelCount(), 0);
    }

    // Quitting runs the screen's steps in order, then ends the process once.
    void quittingStopsPreviewThenLiveThenEnds()
    {
        int quits = 0;
        // Stands in for the real quit, which would end the test process. It also shows that the
        // process is ended once and not once per step.
        platform::Platform::instance()->setQuitActionForTesting([&] { ++quits; });
        QStringList order;
        connect(ctl, &MobileViewController::stopPreviewCam, this, [&] { order << u"preview"_s; });
        connect(ctl, &MobileViewController::stopBroadcast, this, [&] { order << u"live"_s; });
        connect(ctl, &MobileViewController::quitting, this, [&] { order << u"quitting"_s; });
        ctl->exitApp();
        // The preview and the broadcast have to stop before quitting is announced. All three
        // signals arrive within exitApp(), so no waiting is needed.
        QCOMPARE(order, (QStringList{u"preview"_s, u"live"_s, u"quitting"_s}));
        QCOMPARE(quits, 1);
        QVERIFY(!ctl->subscribed());
        // The action refers to the local counter and must not stay installed after this function
        // returns.
        platform::Platform::instance()->setQuitActionForTesting({});
    }

    void nothingArrivesAfterLeaving()
    {
        // Takes back addListenter(). Both notifications below open a panel in other tests, so an
        // empty screen here can only come from the missing subscription.
        ctl->removeListener();
        SetEvent::setDispatcher().send(SetEvent(SetEvent::SET_HELP));
        PlayHistoryEvent::playHistoryDispatcher().send(PlayHistoryEvent(QStringLiteral("x")));
        QCOMPARE(ctl->openPanelCount(), 0);
    }
};

// Provides a main that runs the private slots as tests. The moc file is included below it because
// the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(RoutingTest)
#include "tst_routing.moc"
