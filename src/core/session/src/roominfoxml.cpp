#include "roominfoxml.h"

#include <QXmlStreamReader>

namespace vexilon::session::detail {

namespace {

struct Mapping {
    QStringView outer;
    QStringView inner;
    QString RoomInformation::*field;
};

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
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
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
                    const QString text =
                        reader.readElementText(QXmlStreamReader::IncludeChildElements);
                    --depth;  // readElementText consumed the end element
                    seen[outerIndex] = true;
                    if (outerIsUpdate)
                        updateText = text;
                    else
                        info.*(outer->field) = text;
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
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
