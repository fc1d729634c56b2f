/*
 * Describes one change to a video slot as a Record, filled either through the constructor in one
 * step or property by property from QML. Its three ids start at 0, and a default-built record
 * cannot be told from one given zeros on purpose.
 */
#pragma once
#include <vexilon/core/record.h>
#include <QDateTime>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {

// A change of one video slot of the room. `_videoDate` is invalid when the slot was freed.
class LiveVideoInfo : public Record {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quint32 _opUserID READ opUserID WRITE setOpUserID NOTIFY opUserIDChanged)
    Q_PROPERTY(quint32 _userID READ userID WRITE setUserID NOTIFY userIDChanged)
    Q_PROPERTY(quint32 _videoID READ videoID WRITE setVideoID NOTIFY videoIDChanged)
    Q_PROPERTY(bool _old READ old WRITE setOld NOTIFY oldChanged)
    Q_PROPERTY(QDateTime _videoDate READ videoDate WRITE setVideoDate NOTIFY videoDateChanged)

public:
    // Fields in table order, each defaulting to the field's default.
    explicit LiveVideoInfo(
        quint32 opUserID = 0,
        quint32 userID = 0,
        quint32 videoID = 0,
        bool old = false,
        const QDateTime& videoDate = {});

    quint32 opUserID() const { return m_opUserID; }
    quint32 userID() const { return m_userID; }
    quint32 videoID() const { return m_videoID; }
    bool old() const { return m_old; }
    QDateTime videoDate() const { return m_videoDate; }

    void setOpUserID(quint32 value);
    void setUserID(quint32 value);
    void setVideoID(quint32 value);
    void setOld(bool value);
    void setVideoDate(const QDateTime& value);

signals:
    void opUserIDChanged();
    void userIDChanged();
    void videoIDChanged();
    void oldChanged();
    void videoDateChanged();

private:
    quint32 m_opUserID = 0;
    quint32 m_userID = 0;
    quint32 m_videoID = 0;
    bool m_old = false;
    // Invalid unless a date is given, and that is the mark of a freed slot: LiveVideoInfo(7, 7, 2)
    // leaves `_old` false and the date invalid, so it reports slot 2 as freed. Code reporting a
    // slot as taken has to pass a valid date.
    QDateTime m_videoDate{};
};

}  // namespace vexilon::core
