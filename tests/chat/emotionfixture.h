/*
 * Gives the picker's and chat view's QML tests something to observe and something to fill. One
 * object listens for emotion selections and keeps their ids in the order of arrival until cleared;
 * another wraps a paragraph model so that QML can add plain lines without building runs itself.
 * Both are members of the setup class, which publishes them to the engine as context properties.
 */
#pragma once
// Counts EmotionSelectEvents for the picker's Quick Tests (`emotionEvents` in QML), and tells
// how many emoticon animations have been decoded.
#include <vexilon/chat/chatparagraphs.h>
#include <vexilon/chat/emotionset.h>
#include <vexilon_config.h>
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
    // Asked of the shared EmotionSet at each read; clear() does not reset it.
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

// A chat view's document that the tests fill with lines of text.
class ChatDocument : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ model CONSTANT)
public:
    QObject* model() { return &model_; }
    Q_INVOKABLE void addLine(const QString& text)
    {
        // One call is one message made of a single white span of size 20, the style that user
        // messages have.
        model_.addRuns({vexilon::chat::ChatRun::span(text, QStringLiteral("#FFFFFF"), 20)});
    }
    Q_INVOKABLE void clear() { model_.clear(); }

private:
    vexilon::chat::ChatParagraphModel model_;
};

class QuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // The import path must be set before a test file is loaded, or its imports would not
        // resolve.
        engine->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
        engine->rootContext()->setContextProperty(QStringLiteral("emotionEvents"), &events_);
        engine->rootContext()->setContextProperty(QStringLiteral("chatDocument"), &document_);
    }

private:
    EmotionEvents events_;
    ChatDocument document_;
};
