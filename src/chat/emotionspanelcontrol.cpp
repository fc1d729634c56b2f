/*
 * Lists the emoticons once and passes a click to the shared emotionSelectDispatcher. The panel
 * asks to be closed when a selection comes back through that dispatcher, whoever sent it. The
 * subscription is made in init, so init has to run before a click can close the panel.
 */
#include <vexilon/chat/emotionset.h>
#include <vexilon/chat/emotionspanelcontrol.h>

#include <vexilon/core/emotionselectevent.h>

namespace vexilon::chat {

using core::EmotionSelectEvent;

EmotionsPanelControl::EmotionsPanelControl(QObject* parent) : QObject(parent) {}

void EmotionsPanelControl::init()
{
    if (built_)
        return;
    QVariantList list;
    for (int n = 0; n < kEmotionCount; ++n) {
        const QString name = EmotionSet::namePrefix() + QString::number(n);
        if (const auto entry = EmotionSet::find(name))
            list.append(QVariantMap{{QStringLiteral("emotionid"), *entry}, {QStringLiteral("name"), name}});
    }
    emotions_ = list;
    built_ = true;
    EmotionSelectEvent::emotionSelectDispatcher().subscribe(this, &EmotionsPanelControl::selectEmotionHandler);
    emit emotionsChanged();
}

void EmotionsPanelControl::emotion_clickHandler(int emotionid)
{
    // The cast to quint32 below would turn -1 into 4294967295.
    if (emotionid < 0)
        return;
    EmotionSelectEvent::emotionSelectDispatcher().send(EmotionSelectEvent(quint32(emotionid)));
}

void EmotionsPanelControl::selectEmotionHandler(const EmotionSelectEvent&) { emit closeRequested(); }

}  // namespace vexilon::chat
