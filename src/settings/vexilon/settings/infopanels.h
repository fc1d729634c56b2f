#pragma once
// The rules of the quality, location, share, help and about panels. The panels' QML files
// lay them out and call them; each controller's back() closes its panel (PanelControl).
#include <vexilon/chat/chatparagraphs.h>
#include <vexilon/core/geolocationinfo.h>
#include <vexilon/settings/panelcontrol.h>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {
struct GeoUpdateEvent;
}

namespace vexilon::settings {

// Quality class 1 low, 2 middle, 3 high: read from and stored in the local settings store,
// announced as QualityEvent on save.
class LiveQualityControl : public PanelControl {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quint32 quality READ quality NOTIFY qualityChanged)
    Q_PROPERTY(QString _qualityString READ qualityString NOTIFY qualityChanged)
public:
    explicit LiveQualityControl(QObject* parent = nullptr);

    // The status text of a class; empty for any other value.
    static QString qualityString(quint32 quality);

    quint32 quality() const { return quality_; }
    QString qualityString() const { return qualityString(quality_); }

    // Reads the stored class (3 when nothing is stored).
    Q_INVOKABLE void init();
    // Stores `quality` and sends QualityEvent with it, also when it is the class in force.
    // Values other than 1, 2 and 3 are not stored.
    Q_INVOKABLE void save(quint32 quality);

signals:
    void qualityChanged();

private:
    quint32 quality_ = 0;
};

// The location panel: the broadcast screen's own location record, shown in seven rows that
// follow every change of it.
class GpsPanelControl : public PanelControl {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vexilon::core::GeoLocationInfo* _geoInfo READ geoInfo NOTIFY geoInfoChanged)
    // [{caption, value}] of the seven rows, for the record as it is now.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
public:
    explicit GpsPanelControl(QObject* parent = nullptr);
    ~GpsPanelControl() override;

    core::GeoLocationInfo* geoInfo() const { return geoInfo_.data(); }
    QVariantList rows() const;
    // The seven rows for `info` (a null record gives the rows of an empty one).
    static QVariantList rowsFor(const core::GeoLocationInfo* info);

    // setGeoInfo: the record to show, handed over before the panel is shown.
    Q_INVOKABLE void setGeoInfo(vexilon::core::GeoLocationInfo* info);
    // Subscribes to GeoUpdateEvent (from creation until back).
    Q_INVOKABLE void addListener();
    void geoUpdateHandle(const core::GeoUpdateEvent& event);

signals:
    void geoInfoChanged();
    void rowsChanged();

protected:
    void leave() override;

private:
    QPointer<core::GeoLocationInfo> geoInfo_;
    QList<QMetaObject::Connection> fieldWatches_;
};

// The share panel: the room's share address, handed to the platform's share call.
class SharePanelControl : public PanelControl {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString shareAddress READ shareAddress NOTIFY changed)
    Q_PROPERTY(QString _statusLabel READ statusText NOTIFY changed)
public:
    explicit SharePanelControl(QObject* parent = nullptr);

    // The address viewers reach the room at: the share address base followed directly by
    // the user ID in decimal.
    static QString shareAddressFor(const QString& shareUrl, quint32 userid);

    QString shareAddress() const { return shareAddress_; }
    QString statusText() const { return status_; }

    // Fills the address from the room record and the signed-in user.
    Q_INVOKABLE void init();
    // The share button: the address to the system's share sheet, or the clipboard.
    Q_INVOKABLE void share();

signals:
    void changed();

private:
    QString shareAddress_;
    QString status_;
};

// The help panel: eleven questions with their answers, one paragraph per line.
class HelpPanelControl : public PanelControl {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vexilon::chat::ChatParagraphModel* _areaHelp READ areaHelp CONSTANT)
public:
    explicit HelpPanelControl(QObject* parent = nullptr);

    // The 32 lines in order: per item its question ("N、..."), its answer and, between items,
    // an empty line.
    static QStringList helpLines();

    chat::ChatParagraphModel* areaHelp() const { return areaHelp_; }
    // Fills the text (at the end of the slide-in); a second call changes nothing.
    Q_INVOKABLE void fill();

private:
    chat::ChatParagraphModel* areaHelp_;
    bool filled_ = false;
};

// The about panel: the platform suffix of its lines.
class AboutPanelControl : public PanelControl {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString _osString READ osString NOTIFY osStringChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    explicit AboutPanelControl(QObject* parent = nullptr);

    static QString osStringFor(bool isIOS);
    QString osString() const { return osString_; }
    QString version() const;
    Q_INVOKABLE void init();

signals:
    void osStringChanged();

private:
    QString osString_;
};

}  // namespace vexilon::settings
