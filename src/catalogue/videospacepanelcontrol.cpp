/*
 * Supplies the videos of one channel or one order. The kind stored by setChannel decides which
 * request pageCommand builds, and takePage turns a reply into row objects for display. The total
 * is cleared on load and filled again by replies that carry one.
 */
#include <vexilon/catalogue/videospacepanelcontrol.h>

#include <vexilon/catalogue/listedvideo.h>
#include <vexilon/catalogue/paging.h>

namespace vexilon::catalogue {

void VideoSpacePanelControl::setChannel(double id, const QString& title, quint32 kind) {
    id_ = id;
    title_ = title;
    kind_ = kind;
    emit channelChanged();
}

void VideoSpacePanelControl::load() {
    // Dropped before the base class starts loading, so the total of the previous list cannot
    // linger when the new replies bring none.
    total_.reset();
    PagedListControl::load();
}

QJsonObject VideoSpacePanelControl::pageCommand(quint32 page) const {
    const bool channel = kind_ == CHANNEL_PANEL;
    return {{QStringLiteral("Tag"), channel ? QStringLiteral("GetVideoBychannel") : QStringLiteral("GetVideoByorder")},
            {channel ? QStringLiteral("channel_id") : QStringLiteral("order_id"), id_},
            {QStringLiteral("current_page"), static_cast<qint64>(page)},
            {QStringLiteral("perpage"), PERPAGE_COUNT}};
}

std::vector<QObject*> VideoSpacePanelControl::takePage(const QJsonObject& reply) {
    const VideoListPage page = readVideoListPage(reply);
    std::vector<QObject*> rows;
    rows.reserve(static_cast<std::size_t>(page.entries.size()));
    for (qsizetype i = 0; i < page.entries.size(); ++i) {
        const webapi::VideoEntry& e = page.entries[i];
        // i % 2 numbers the rows 0, 1, 0, 1 by position and starts at 0 again with each reply. The
        // pointers leave through the returned vector; nothing here keeps or deletes them.
        auto* info = new HistoryLiveInfo(static_cast<quint32>(i % 2), scale());
        info->setVideoUrl(e.path);
        info->setCoverUrl(e.coverUrl());
        info->setVideoID(e.id);
        info->setTitle(e.videoTitle);
        info->setUptime(e.uptime);
        info->setRoomid(e.roomid);
        info->setNick(e.nick);
        rows.push_back(info);
    }
    // A reply without a total leaves the earlier one standing.
    if (page.total) total_ = page.total;
    return rows;
}

}  // namespace vexilon::catalogue
