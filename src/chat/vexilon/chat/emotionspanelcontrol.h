#pragma once
// The emoticon picker's rules: the grid is built on first display, a cell press sends one
// EmotionSelectEvent, and any EmotionSelectEvent (after the screen has handled it, since the
// screen subscribed first) closes the picker.
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {
struct EmotionSelectEvent;
}

namespace vexilon::chat {

class EmotionsPanelControl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int emotionCount READ emotionCount CONSTANT)
    Q_PROPERTY(QVariantList emotions READ emotions NOTIFY emotionsChanged)
    Q_PROPERTY(bool built READ built NOTIFY emotionsChanged)
public:
    static constexpr int kEmotionCount = 30;
    explicit EmotionsPanelControl(QObject* parent = nullptr);

    int emotionCount() const { return kEmotionCount; }
    QVariantList emotions() const { return emotions_; }
    bool built() const { return built_; }

    // init: builds the list of set entries and subscribes to choices; later calls do nothing.
    Q_INVOKABLE void init();
    // emotion_clickHandler: a press on the cell of entry `emotionid`.
    Q_INVOKABLE void emotion_clickHandler(int emotionid);

    void selectEmotionHandler(const vexilon::core::EmotionSelectEvent& event);

signals:
    void emotionsChanged();
    void closeRequested();

private:
    QVariantList emotions_;
    bool built_ = false;
};

}  // namespace vexilon::chat
