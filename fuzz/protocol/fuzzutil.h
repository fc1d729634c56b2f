#pragma once

#include <cmath>

#include <vexilon/protocol/amf0.h>

namespace fuzzutil {

// NaN never equals itself, so round-trip checks skip values that hold one.
inline bool hasNaN(const vexilon::amf0::Value& v)
{
    if ((v.isNumber() && std::isnan(v.toNumber())) || (v.isDate() && std::isnan(v.dateMs())))
        return true;
    for (const auto& p : v.properties())
        if (hasNaN(p.second))
            return true;
    for (const auto& e : v.elements())
        if (hasNaN(e))
            return true;
    return false;
}

}  // namespace fuzzutil
