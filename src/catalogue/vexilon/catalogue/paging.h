#pragma once
// The catalogue's rules, apart from any screen: how replies of the web API become rows and
// when a list has a further page.

#include <vexilon/webapi/webrequest.h>

#include <QJsonObject>
#include <QList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace vexilon::catalogue {

// Rows a page request asks for.
inline constexpr int PERPAGE_COUNT = 10;

// A further page exists when the total is known and exceeds the rows of the pages asked for
// so far (`curPage` pages of ten).
bool hasNextPage(std::optional<double> total, quint32 curPage);

// A page of a ranking or channel ("GetVideoByorder"/"GetVideoBychannel"): the entries of
// "VideoList", and "Count" as the total, which is known only once a page has an entry.
struct VideoListPage {
    QList<webapi::VideoEntry> entries;
    std::optional<double> total;
};
VideoListPage readVideoListPage(const QJsonObject& reply);

// A page of my video space ("GetHistoryVideo"): the members "0" to "9", up to the first
// that the reply lacks.
QList<webapi::VideoEntry> readHistoryPage(const QJsonObject& reply);

// The rows of a square list: for indexes 0 .. "Count" - 1, never past the end of the array
// `arrayKey`, one row {label: entry[labelKey], id: entry[idKey]}.
QVariantList readSquareRows(const QJsonObject& reply, QLatin1StringView arrayKey,
                            QLatin1StringView labelKey, QLatin1StringView idKey);

// The square's own row: {label: "<num>/1000", num}.
QVariantMap ownVideosRow(double num);
// The own row after one of the videos was deleted: one less, never below zero.
QVariantMap ownVideosRowAfterDelete(const QVariantMap& row);

// The state button's label for a video's visibility, and the action that pressing the
// button with that label sends ("UpdateHistoryVideo": 0 hide, 1 make public, 2 delete).
inline constexpr quint32 ACTION_HIDE = 0;
inline constexpr quint32 ACTION_PUBLISH = 1;
inline constexpr quint32 ACTION_DELETE = 2;
QString publicLabel(bool isPublic);
quint32 stateAction(const QString& label);
// The label after a visibility change with `action` succeeded.
QString labelAfter(quint32 action);

}  // namespace vexilon::catalogue
