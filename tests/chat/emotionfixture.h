#pragma once
// Counts EmotionSelectEvents for the picker's Quick Tests (`emotionEvents` in QML), and tells
// how many emoticon animations have been decoded.
#include <vexilon/chat/emotionset.h>
#include <vexilon/core/emotionselectevent.h>

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantList>

class EmotionEvents : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList ids READ ids NOTIFY changed)
    Q_PROPERTY(int decoded READ decoded NOTIFY changed)
public:
    EmotionEvents()
    {
        vexilon::core::EmotionSelectEvent::emotionSelectDispatcher().subscribe(this, &EmotionEvents::handle);
    }
    QVariantList ids() const { return ids_; }
    int decoded() const { return vexilon::chat::EmotionSet::instance()->decodedCount(); }
    Q_INVOKABLE void clear()
    {
        ids_.clear();
        emit changed();
    }

signals:
    void changed();

private:
    void handle(const vexilon::core::EmotionSelectEvent& e)
    {
        ids_.append(e._emotionID);
        emit changed();
    }
    QVariantList ids_;
};

class QuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("emotionEvents"), &events_);
    }

private:
    EmotionEvents events_;
};
