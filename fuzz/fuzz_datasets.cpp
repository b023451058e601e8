// A dataset list's text: what decodes encodes and decodes to itself.
#include "server/DataSets.h"

#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::unique_ptr<TFDJSONDataSets> list;
    try {
        list = DataSetCodec::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const zel::Error &) {
        return 0;
    }
    if (!list)
        return 0;
    QJsonObject first;
    try {
        first = DataSetCodec::encode(*list);
    } catch (const zel::Error &) {
        std::abort();   // everything decoded must be encodable
    }
    const QByteArray text = QJsonDocument(first).toJson(QJsonDocument::Compact);
    std::unique_ptr<TFDJSONDataSets> again;
    try {
        again = DataSetCodec::decode(QByteArrayView(text));
    } catch (const zel::Error &) {
        std::abort();   // our own encoding must read back
    }
    if (!again || again->count() != list->count() || DataSetCodec::encode(*again) != first)
        std::abort();
    return 0;
}
