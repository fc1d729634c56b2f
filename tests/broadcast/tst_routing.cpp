// The screen's routing of panel notifications: which panel each notification creates, how it
// is placed and prepared, which code removes it, and the tabs' panels. Each route's address
// holds a small recording panel (routingpanel.qml) under a test root.
#include <vexilon/broadcast/mobileview.h>
#include <vexilon/broadcast/panelroutes.h>

#include <vexilon/core/benchparam.h>
#include <vexilon/core/events.h>
#include <vexilon/core/geolocationinfo.h>

#ifdef ROUTING_WITH_PLATFORM
#include <vexilon/platform/platform.h>
#endif

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace vexilon;
using namespace vexilon::broadcast;
using namespace vexilon::core;

class RoutingTest : public QObject {
    Q_OBJECT

    QQmlEngine* engine = nullptr;
    QQuickItem* view = nullptr;
    MobileViewController* ctl = nullptr;

    QVariantList calls(QObject* panel) { return panel->property("calls").toList(); }
    QVariantList call(QObject* panel, int i) { return calls(panel).value(i).toList(); }

private slots:
    void initTestCase() { setPanelRootForTesting(QStringLiteral("qrc:/RoutingTest/")); }
    void cleanupTestCase() { setPanelRootForTesting({}); }

    void init()
    {
        engine = new QQmlEngine;
        QQmlComponent c(engine);
        c.setData("import QtQuick\nItem { width: 640; height: 920 }", QUrl());
        view = qobject_cast<QQuickItem*>(c.create());
        QVERIFY(view);
        ctl = new MobileViewController(view);
        ctl->setView(view);
        ctl->initHandle(640);
        ctl->addListenter();
    }
    void cleanup()
    {
        delete view;  // with the controller and its panels
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete engine;
    }

    void setEventsOpenAndPanelEventsClose_data()
    {
        QTest::addColumn<quint32>("setKind");
        QTest::addColumn<QString>("field");
        QTest::addColumn<quint32>("panelKind");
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
        QCOMPARE(item->parentItem(), view);
        QCOMPARE(item->width(), 640.0);
        QCOMPARE(item->height(), 920.0);
        QCOMPARE(ctl->openPanelCount(), 1);
        // A close code of another kind leaves it; its own removes it.
        PanelEvent::panelDispatcher().send(PanelEvent(panelKind == PanelEvent::PANEL_HELP ? PanelEvent::PANEL_ABOUT
                                                                                          : PanelEvent::PANEL_HELP));
        QVERIFY(ctl->panel(field));
        QPointer<QObject> guard(p);
        PanelEvent::panelDispatcher().send(PanelEvent(panelKind));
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
        QCOMPARE(ctl->openPanelCount(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());  // no panel is left on the screen without its reference
    }

    void reservedAndUndefinedCodesOpenNothing()
    {
        for (quint32 code : {SetEvent::SET_INFO, SetEvent::SET_CHANNEL, SetEvent::SET_QUIT, 0u, 12u, 13u, 14u, 99u})
            SetEvent::setDispatcher().send(SetEvent(code));
        SquareEvent::setDispatcher().send(SquareEvent(0));
        PanelEvent::panelDispatcher().send(PanelEvent(13));
        QCOMPARE(ctl->openPanelCount(), 0);
    }

    void panelsAreHandedWhatTheyNeed()
    {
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
        QCOMPARE(call(ctl->panel(QStringLiteral("_videoSpacePanel")), 0),
                 (QVariantList{QStringLiteral("setChannel"), 7, QStringLiteral("热门"), 0}));
        PanelEvent::panelDispatcher().send(PanelEvent(PanelEvent::PANEL_VIDEOSPACE));
        SquareEvent::setDispatcher().send(
            SquareEvent(SquareEvent::CHANNEL_INFO, 0, QVariantMap{{QStringLiteral("id"), 3}, {QStringLiteral("label"), QStringLiteral("户外")}}));
        QCOMPARE(call(ctl->panel(QStringLiteral("_videoSpacePanel")), 0),
                 (QVariantList{QStringLiteral("setChannel"), 3, QStringLiteral("户外"), 1}));
        SquareEvent::setDispatcher().send(SquareEvent(SquareEvent::MY_INFO, 12));
        QCOMPARE(call(ctl->panel(QStringLiteral("_mySpacePanel")), 0), (QVariantList{QStringLiteral("setNum"), 12}));
    }

    void playRequestsWhileOnePlaysAreIgnored()
    {
        PlayHistoryEvent::playHistoryDispatcher().send(PlayHistoryEvent(QStringLiteral("http://127.0.0.1/a.flv")));
        QObject* player = ctl->panel(QStringLiteral("_videoHistoryPanel"));
        QVERIFY(player);
        QCOMPARE(calls(player), (QVariantList{QVariantList{QStringLiteral("setPlayUrl"), QStringLiteral("http://127.0.0.1/a.flv")}}));
        PlayHistoryEvent::playHistoryDispatcher().send(PlayHistoryEvent(QStringLiteral("http://127.0.0.1/b.flv")));
        QCOMPARE(ctl->panel(QStringLiteral("_videoHistoryPanel")), player);
        QCOMPARE(calls(player).size(), 1);
        PanelEvent::panelDispatcher().send(PanelEvent(PanelEvent::PANEL_HISTORYVIDEOPLAY));
        PlayHistoryEvent::playHistoryDispatcher().send(PlayHistoryEvent(QStringLiteral("http://127.0.0.1/b.flv")));
        QVERIFY(ctl->panel(QStringLiteral("_videoHistoryPanel")));
        QVERIFY(ctl->panel(QStringLiteral("_videoHistoryPanel")) != player);
    }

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
        QCOMPARE(ctl->panel(QStringLiteral("_squarePanel")), nullptr);
        QVERIFY(ctl->panel(QStringLiteral("_setPanel")));
        PanelEvent::panelDispatcher().send(PanelEvent(PanelEvent::PANEL_SET));
        QCOMPARE(ctl->panel(QStringLiteral("_setPanel")), nullptr);
        ctl->buttonBarChange(1);
        QCOMPARE(startPreview.count(), 1);
        QCOMPARE(ctl->openPanelCount(), 0);
    }

    void keysOnlyOnAndroid()
    {
        struct Counter : QObject {
            QList<quint32> keys;
            void handle(const HotKeysEvent& e) { keys.append(e._hotKey); }
        } counter;
        HotKeysEvent::hotKeysDispatcher().subscribe(&counter, &Counter::handle);
        for (const char* platform : {"IOS 17", "AND 13"}) {
            BenchParam::setPlatformVersionForTesting(QLatin1String(platform));
            ctl->removeListener();
            ctl->addListenter();
            const bool android = BenchParam::isAndroid();
            counter.keys.clear();
            QCOMPARE(ctl->onKeyDown(Qt::Key_Back), android);
            QCOMPARE(ctl->onKeyDown(Qt::Key_Menu), android);
            QCOMPARE(ctl->onKeyDown(Qt::Key_Search), android);
            QCOMPARE(ctl->onKeyDown(Qt::Key_A), false);
            QCOMPARE(counter.keys, android ? (QList<quint32>{HotKeysEvent::MENU_BACK, HotKeysEvent::MENU_MENU,
                                                              HotKeysEvent::MENU_SEARCH})
                                           : QList<quint32>{});
        }
        BenchParam::setPlatformVersionForTesting(QString());
    }

#ifdef ROUTING_WITH_PLATFORM
    // Sent to the background: the Android edition quits at once, in order; the iPhone edition
    // stays.
    void deactivationQuitsOnAndroidOnly()
    {
        int quits = 0;
        platform::Platform::instance()->setQuitActionForTesting([&] { ++quits; });
        for (const char* platform : {"IOS 17", "AND 13"}) {
            BenchParam::setPlatformVersionForTesting(QLatin1String(platform));
            ctl->removeListener();
            ctl->addListenter();
            QStringList order;
            auto c1 = connect(ctl, &MobileViewController::stopPreviewCam, this, [&] { order << u"preview"_qs; });
            auto c2 = connect(ctl, &MobileViewController::stopBroadcast, this, [&] { order << u"live"_qs; });
            auto c3 = connect(ctl, &MobileViewController::quitting, this, [&] { order << u"quitting"_qs; });
            platform::Platform::instance()->sendToBackgroundForTesting();
            if (BenchParam::isAndroid()) {
                QCOMPARE(order, (QStringList{u"preview"_qs, u"live"_qs, u"quitting"_qs}));
                QCOMPARE(quits, 1);
                QVERIFY(!ctl->subscribed());
            } else {
                QVERIFY(order.isEmpty());
                QCOMPARE(quits, 0);
                QVERIFY(ctl->subscribed());
            }
            disconnect(c1);
            disconnect(c2);
            disconnect(c3);
        }
        platform::Platform::instance()->setQuitActionForTesting({});
        BenchParam::setPlatformVersionForTesting(QString());
    }
#endif

    void nothingArrivesAfterLeaving()
    {
        ctl->removeListener();
        SetEvent::setDispatcher().send(SetEvent(SetEvent::SET_HELP));
        PlayHistoryEvent::playHistoryDispatcher().send(PlayHistoryEvent(QStringLiteral("x")));
        QCOMPARE(ctl->openPanelCount(), 0);
    }
};

QTEST_MAIN(RoutingTest)
#include "tst_routing.moc"
