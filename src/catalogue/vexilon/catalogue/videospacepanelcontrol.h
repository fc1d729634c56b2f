#pragma once
// The channel video list: the stored videos of one ranking or channel, ten per page, pages
// appended below each other while the panel is open.

#include <vexilon/catalogue/pagedlistcontrol.h>

#include <QString>

namespace vexilon::catalogue {

class VideoSpacePanelControl : public PagedListControl {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString _panelTitle READ panelTitle NOTIFY channelChanged)
    Q_PROPERTY(double channelId READ channelId NOTIFY channelChanged)
    Q_PROPERTY(quint32 kind READ kind NOTIFY channelChanged)
    Q_PROPERTY(bool hasTotal READ hasTotal NOTIFY pageChanged)
    Q_PROPERTY(quint32 RANK_PANEL READ rankPanel CONSTANT)
    Q_PROPERTY(quint32 CHANNEL_PANEL READ channelPanel CONSTANT)

public:
    static constexpr quint32 RANK_PANEL = 0;
    static constexpr quint32 CHANNEL_PANEL = 1;

    using PagedListControl::PagedListControl;

    QString panelTitle() const { return title_; }
    double channelId() const { return id_; }
    quint32 kind() const { return kind_; }
    bool hasTotal() const { return total_.has_value(); }

    // The ranking's "id" or the channel's "auto_id", its name and RANK_PANEL/CHANNEL_PANEL.
    Q_INVOKABLE void setChannel(double id, const QString& title, quint32 kind);
    void load() override;

    QJsonObject pageCommand(quint32 page) const override;

signals:
    void channelChanged();

protected:
    std::vector<QObject*> takePage(const QJsonObject& reply) override;
    std::optional<double> total() const override { return total_; }

private:
    quint32 rankPanel() const { return RANK_PANEL; }
    quint32 channelPanel() const { return CHANNEL_PANEL; }

    double id_ = 0;
    QString title_;
    quint32 kind_ = RANK_PANEL;
    std::optional<double> total_;  // no value until a page with an entry has arrived
};

}  // namespace vexilon::catalogue
