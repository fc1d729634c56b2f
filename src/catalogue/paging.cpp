/*
 * Reads the web service's list replies and holds the rules for paging and for a video's public or
 * hidden state. The functions keep no state; the state's label text doubles as its value, so
 * publicLabel(), stateAction() and labelAfter() must agree on the two strings.
 */
#include <vexilon/catalogue/paging.h>

#include <QJsonArray>

namespace vexilon::catalogue {

using webapi::readNumber;
using webapi::readText;
using webapi::VideoEntry;

namespace {
const QString kPublic = QStringLiteral("已公开");
const QString kHidden = QStringLiteral("已隐藏");
}  // namespace

bool hasNextPage(std::optional<double> total, quint32 curPage) {
    // Strictly greater: with a total of exactly two full pages, page 1 has a next page and page 2
    // has none. An unknown total means no next page.
    return total && *total > static_cast<double>(curPage) * PERPAGE_COUNT;
}

VideoListPage readVideoListPage(const QJsonObject& reply) {
    VideoListPage page;
    const QJsonArray list = reply.value(QLatin1String("VideoList")).toArray();
    for (const QJsonValue& entry : list) page.entries.append(VideoEntry::fromJson(entry));
    // An empty page leaves the total unset, so hasNextPage() ends the paging there.
    if (!page.entries.isEmpty()) page.total = readNumber(reply.value(QLatin1String("Count")));
    return page;
}

QList<VideoEntry> readHistoryPage(const QJsonObject& reply) {
    QList<VideoEntry> entries;
    for (int i = 0; i < PERPAGE_COUNT; ++i) {
        const auto it = reply.constFind(QString::number(i));
        // Entries sit under the keys "0", "1", "2" and so on, and the first missing key ends the
        // page: with "0", "1" and "3" present, two are read.
        if (it == reply.constEnd()) break;
        entries.append(VideoEntry::fromJson(it.value()));
    }
    return entries;
}

QVariantList readSquareRows(const QJsonObject& reply, QLatin1StringView arrayKey,
                            QLatin1StringView labelKey, QLatin1StringView idKey) {
    const QJsonArray list = reply.value(arrayKey).toArray();
    const double count = readNumber(reply.value(QLatin1String("Count")));
    QVariantList rows;
    // Both the array's length and Count limit the rows: five entries with a Count of 2 give two
    // rows.
    for (qsizetype i = 0; i < list.size() && static_cast<double>(i) < count; ++i) {
        const QJsonObject entry = list.at(i).toObject();
        rows.append(QVariantMap{{QStringLiteral("label"), readText(entry.value(labelKey))},
                                {QStringLiteral("id"), readNumber(entry.value(idKey))}});
    }
    return rows;
}

QVariantMap ownVideosRow(double num) {
    return {{QStringLiteral("label"), QString::number(static_cast<qint64>(num)) + QStringLiteral("/1000")},
            {QStringLiteral("num"), num}};
}

QVariantMap ownVideosRowAfterDelete(const QVariantMap& row) {
    // Stops at zero: a num of 5 becomes "4/1000", while 0 or a missing num gives "0/1000".
    return ownVideosRow(std::max(0.0, row.value(QStringLiteral("num")).toDouble() - 1));
}

QString publicLabel(bool isPublic) { return isPublic ? kPublic : kHidden; }

quint32 stateAction(const QString& label) { return label == kPublic ? ACTION_HIDE : ACTION_PUBLISH; }

QString labelAfter(quint32 action) { return action == ACTION_HIDE ? kHidden : kPublic; }

}  // namespace vexilon::catalogue
