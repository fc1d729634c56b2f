/*
 * Holds the data of one listed video as a record whose fields QML can bind to. ListedVideo carries
 * the shared fields, each with a getter, a setter and a change signal; MyLiveInfo adds only a type
 * of its own, while HistoryLiveInfo adds three fields. Both subclasses pass the shared values up
 * to the ListedVideo constructor. QML can read and write the fields but cannot create the objects,
 * so they have to come from C++.
 */
#pragma once
// The records of a listed stored video: MyLiveInfo (a row of my video space) and
// HistoryLiveInfo (a row of a channel video list), which adds the owner and upload details.
// Every field is a Q_PROPERTY with NOTIFY under its own name.

#include <vexilon/core/record.h>

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexilon::catalogue {

// The fields the two records share, in table order.
class ListedVideo : public core::Record {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString _videoUrl READ videoUrl WRITE setVideoUrl NOTIFY videoUrlChanged)
    Q_PROPERTY(QString _coverUrl READ coverUrl WRITE setCoverUrl NOTIFY coverUrlChanged)
    Q_PROPERTY(quint32 _videoID READ videoID WRITE setVideoID NOTIFY videoIDChanged)
    Q_PROPERTY(quint32 _videoPublic READ videoPublic WRITE setVideoPublic NOTIFY videoPublicChanged)
    Q_PROPERTY(double _width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(double _height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(quint32 _color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QString _title READ title WRITE setTitle NOTIFY titleChanged)

public:
    // Row size at scale 1, and also the initial value of m_width and m_height.
    static constexpr double ROW_WIDTH = 600;
    static constexpr double ROW_HEIGHT = 120;

    // The row's shade and the scale factor (screen width / design width) size the row.
    ListedVideo(quint32 color, double scale, const QString& videoUrl, const QString& coverUrl,
                quint32 videoID, quint32 videoPublic, const QString& title);

    // QML sees these fields under the property names with a leading underscore, such as _videoUrl;
    // the C++ accessors go without it. Renaming a property therefore breaks bindings even when the
    // accessor keeps its name.
    QString videoUrl() const { return m_videoUrl; }
    QString coverUrl() const { return m_coverUrl; }
    quint32 videoID() const { return m_videoID; }
    quint32 videoPublic() const { return m_videoPublic; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    quint32 color() const { return m_color; }
    QString title() const { return m_title; }

    // Each setter is the WRITE side of a property, so a change made here has to reach the matching
    // signal or QML bindings keep the old value.
    void setVideoUrl(const QString& value);
    void setCoverUrl(const QString& value);
    void setVideoID(quint32 value);
    void setVideoPublic(quint32 value);
    void setWidth(double value);
    void setHeight(double value);
    void setColor(quint32 value);
    void setTitle(const QString& value);

signals:
    // The signals carry no value; a listener reads the new one through the getter.
    void videoUrlChanged();
    void coverUrlChanged();
    void videoIDChanged();
    void videoPublicChanged();
    void widthChanged();
    void heightChanged();
    void colorChanged();
    void titleChanged();

protected:
    // Overrides a hook of Record that is asked about one property at a time. HistoryLiveInfo has
    // no override of its own, so calls for its _uptime, _roomid and _nick land here as well.
    QVariant fieldDefault(const QMetaProperty& property) const override;

private:
    QString m_videoUrl;
    QString m_coverUrl;
    quint32 m_videoID = 0;
    quint32 m_videoPublic = 0;
    // The size is a field of each row, not a constant, so one row can be resized through setWidth
    // and setHeight without touching the others.
    double m_width = ROW_WIDTH;
    double m_height = ROW_HEIGHT;
    quint32 m_color = 0;
    QString m_title;
};

// One of the signed-in user's videos (my video space).
class MyLiveInfo : public ListedVideo {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by my video space")

public:
    // All arguments have defaults, so this is also the default constructor: color 0, scale 1,
    // empty texts and zero numbers. Being explicit, it keeps a bare number from turning into a
    // record.
    explicit MyLiveInfo(quint32 color = 0, double scale = 1, const QString& videoUrl = {},
                        const QString& coverUrl = {}, quint32 videoID = 0, quint32 videoPublic = 0,
                        const QString& title = {})
        : ListedVideo(color, scale, videoUrl, coverUrl, videoID, videoPublic, title) {}
};

// One video of a ranking or channel (channel video lists).
class HistoryLiveInfo : public ListedVideo {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the channel video lists")
    Q_PROPERTY(QString _uptime READ uptime WRITE setUptime NOTIFY uptimeChanged)
    Q_PROPERTY(quint32 _roomid READ roomid WRITE setRoomid NOTIFY roomidChanged)
    Q_PROPERTY(QString _nick READ nick WRITE setNick NOTIFY nickChanged)

public:
    // The first seven arguments keep the order of MyLiveInfo and go to the base; the last three
    // fill this class's own fields directly in the initializer list, so no change signals are sent
    // for them.
    explicit HistoryLiveInfo(quint32 color = 0, double scale = 1, const QString& videoUrl = {},
                             const QString& coverUrl = {}, quint32 videoID = 0,
                             quint32 videoPublic = 0, const QString& title = {},
                             const QString& uptime = {}, quint32 roomid = 0,
                             const QString& nick = {})
        : ListedVideo(color, scale, videoUrl, coverUrl, videoID, videoPublic, title),
          m_uptime(uptime), m_roomid(roomid), m_nick(nick) {}

    QString uptime() const { return m_uptime; }
    quint32 roomid() const { return m_roomid; }
    QString nick() const { return m_nick; }
    // The three setters hand assign the field together with its own signal; a new field needs its
    // own matching pair.
    void setUptime(const QString& value) { assign(this, m_uptime, value, &HistoryLiveInfo::uptimeChanged); }
    void setRoomid(quint32 value) { assign(this, m_roomid, value, &HistoryLiveInfo::roomidChanged); }
    void setNick(const QString& value) { assign(this, m_nick, value, &HistoryLiveInfo::nickChanged); }

signals:
    void uptimeChanged();
    void roomidChanged();
    void nickChanged();

private:
    // Kept apart from the base because MyLiveInfo has no such fields.
    QString m_uptime;
    quint32 m_roomid = 0;
    QString m_nick;
};

}  // namespace vexilon::catalogue
