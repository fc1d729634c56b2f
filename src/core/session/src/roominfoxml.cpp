#include "roominfoxml.h"

#include <QXmlStreamReader>

namespace vexilon::session::detail {

namespace {

struct Mapping {
    QStringView outer;
    QStringView inner;
    QString RoomInformation::*field;
};

// Room information is three levels deep; a little room is left for what a server adds.
constexpr int kMaxDepth = 32;

}  // namespace

std::optional<RoomInformation> parseRoomInformation(const QString& xml) {
    static const Mapping kMappings[] = {
        {u"ShareUrl", u"Url", &RoomInformation::shareUrl},
        {u"ServerVer", u"Ver", &RoomInformation::serverVer},
        {u"ServerIPhoneVer", u"Ver", &RoomInformation::serverIphoneVer},
        {u"ServerAndroid", u"Ver", &RoomInformation::serverAndroidVer},
        {u"DownloadUrl", u"Url", &RoomInformation::downloadUrl},
        {u"DownloadIPhoneUrl", u"Url", &RoomInformation::downloadIPhoneUrl},
    };

    RoomInformation info;
    QString updateText;
    // The first occurrence of an element counts; later ones are read only to check the
    // document.
    bool seen[std::size(kMappings) + 1] = {};

    QXmlStreamReader reader(xml);
    int depth = 0;
    const Mapping* outer = nullptr;
    bool outerIsUpdate = false;
    std::size_t outerIndex = 0;
    // The inner element being read (its depth), and its text so far: every character
    // below it counts, as it would for the element text with child elements included.
    int capturing = 0;
    QString captured;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Nothing here nests deeply: a deeper document is not room information.
            if (++depth > kMaxDepth)
                return std::nullopt;
            if (capturing)
                continue;
            if (depth == 2) {
                outer = nullptr;
                outerIsUpdate = false;
                const QStringView name = reader.name();
                for (std::size_t i = 0; i < std::size(kMappings); ++i) {
                    if (name == kMappings[i].outer) {
                        outer = &kMappings[i];
                        outerIndex = i;
                    }
                }
                if (name == u"UpdateRequest") {
                    outerIsUpdate = true;
                    outerIndex = std::size(kMappings);
                }
            } else if (depth == 3 && (outer || outerIsUpdate) && !seen[outerIndex]) {
                const QStringView inner = outerIsUpdate ? QStringView(u"Request") : outer->inner;
                if (reader.name() == inner) {
                    capturing = depth;
                    captured.clear();
                }
            }
        } else if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference) {
            if (capturing)
                captured += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (capturing == depth) {
                capturing = 0;
                seen[outerIndex] = true;
                if (outerIsUpdate)
                    updateText = captured;
                else
                    info.*(outer->field) = captured;
            }
            --depth;
        }
    }
    if (reader.hasError())
        return std::nullopt;

    bool ok = false;
    const uint request = updateText.trimmed().toUInt(&ok);
    info.update = ok && request != 0;
    return info;
}

}  // namespace vexilon::session::detail
