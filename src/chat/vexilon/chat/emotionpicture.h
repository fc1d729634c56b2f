/*
 * A painted QML item that pairs an emoticon number with a borrowed movie; setting emotionid swaps
 * the movie, and frame follows its progress.
 */
#pragma once
// Shows one entry of the emoticon set, playing the entry's shared animation.
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class QMovie;

namespace vexilon::chat {

class EmotionPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int emotionid READ emotionid WRITE setEmotionid NOTIFY emotionidChanged)
    Q_PROPERTY(int frame READ frame NOTIFY frameChanged)
public:
    explicit EmotionPicture(QQuickItem* parent = nullptr);
    ~EmotionPicture() override;

    int emotionid() const { return id_; }
    void setEmotionid(int id);
    // -1 while no movie is attached.
    int frame() const;

    void paint(QPainter* painter) override;

signals:
    void emotionidChanged();
    void frameChanged();

private:
    void detach();
    int id_ = -1;
    // Owned by EmotionSet and shared between items; non-null only while this item holds a use of
    // id_.
    QMovie* movie_ = nullptr;
};

}  // namespace vexilon::chat
