// The wire decoder as a server meets it: any bytes as the payload of one frame, then every
// value of an accepted map decoded and, for arrays, every element reached by its index.

#include "FuzzTarget.h"

#include "platform/ole/Variant.h"
#include "platform/ole/Wire.h"

#include <QCborMap>

#include <exception>

namespace {

void touch(const ole::Variant &v)
{
    if (v.type() != ole::Variant::Type::Array)
        return;
    const ole::VariantArray &a = v.arrayValue();
    if (a.bounds.size() == 1) {
        for (std::int64_t i = 0; i < a.bounds[0].count; ++i)
            touch(v.at(a.bounds[0].lower + i));
    } else if (a.bounds.size() == 2) {
        for (std::int64_t r = 0; r < a.bounds[0].count; ++r)
            for (std::int64_t c = 0; c < a.bounds[1].count; ++c)
                touch(v.at(a.bounds[0].lower + r, a.bounds[1].lower + c));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ole::wire::Limits limits;
    limits.maxItems = 1 << 16; // as many as matter, few enough to stay fast
    const QByteArrayView payload(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!ole::wire::isWellFormedFrame(payload, limits))
        return 0;
    QCborParserError error;
    const QCborValue map = QCborValue::fromCbor(payload.toByteArray(), &error);
    if (error.error != QCborError::NoError || !map.isMap())
        return 0;
    for (const auto &[key, value] : map.toMap()) {
        try {
            touch(ole::wire::decodeValue(value, [](quint64) { return ole::DispatchPtr(); }));
        } catch (const std::exception &) {
            // A malformed value is refused with an error: that is the expected outcome.
        }
    }
    return 0;
}
