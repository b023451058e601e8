// An answer body: the "result" values read whole and read as spans must agree.
#include "server/DSRestConnection.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonArray whole;
    bool wholeOk = true;
    try {
        whole = parseResultArray(body);
    } catch (const zel::Error &) {
        wholeOk = false;
    }
    QVector<QPair<qsizetype, qsizetype>> spans;
    bool spansOk = true;
    try {
        spans = resultSpans(body);
    } catch (const zel::Error &) {
        spansOk = false;
    }
    // One reading of the rules: both refuse or both accept, value for value.
    if (wholeOk != spansOk)
        std::abort();
    if (!wholeOk)
        return 0;
    if (spans.size() != whole.size())
        std::abort();
    for (int i = 0; i < spans.size(); ++i) {
        if (spans[i].first < 0 || spans[i].second < 0 || spans[i].first + spans[i].second > body.size())
            std::abort();
        if (jsonOfSpan(body, spans[i]) != whole.at(i))
            std::abort();
    }
    return 0;
}
