#include "services/downloads/download_list_reader.h"
#include "utils/json_parse.h"

#include <algorithm>

namespace {

// The top-level elements of a JSON array text, as slices, found without building any value: a
// truncated or partly broken list still gives every element before and after the damage. False
// when the text is not an array at all, or when it is damaged somewhere (a slice may then not parse).
bool splitArrayElements(const QByteArray &text, std::vector<std::pair<qsizetype, qsizetype>> &out)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    if (n >= 3 && text.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < n && blank(text[i]))
        ++i;
    if (i >= n || text[i] != '[')
        return false;
    ++i;
    bool whole = false;
    qsizetype start = i;
    qint64 depth = 0;
    bool inString = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ']')) {
            out.emplace_back(start, i - start);
            start = i + 1;
            if (c == ']') {
                whole = true;
                ++i;
                break;
            }
        }
    }
    if (!whole) {
        out.emplace_back(start, n - start); // cut short: the last element is whatever is left
        return false;
    }
    while (i < n && blank(text[i]))
        ++i;
    return i == n;
}

} // namespace

bool isUsableValidator(const QByteArray &value)
{
    return !value.isEmpty() && value.size() <= 200
           && std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

DownloadListRead readDownloadList(const QByteArray &bytes)
{
    DownloadListRead read;
    // Each element on its own: one that does not read is skipped and the others still count.
    auto take = [&read](const Json &element) {
        if (!element.is_object()) {
            read.whole = false;
            return;
        }
        try {
            read.records.push_back(DownloadItem::fromJson(element));
            const auto v = element.find(kValidatorKey);
            if (v != element.end() && v->is_string()) {
                const QByteArray value = QByteArray::fromStdString(v->get<std::string>());
                if (isUsableValidator(value))
                    read.validators.insert(read.records.back().id(), value);
            }
        } catch (const DownloadRecordError &) {
            read.whole = false;
        }
    };
    Json doc = parseJsonOrDiscarded(bytes.constBegin(), bytes.constEnd());
    if (doc.is_array()) {
        for (const Json &element : doc)
            take(element);
        return read;
    }
    read.whole = false;
    std::vector<std::pair<qsizetype, qsizetype>> slices;
    splitArrayElements(bytes, slices);
    for (const auto &[from, length] : slices) {
        const char *first = bytes.constData() + from;
        Json element = parseJsonOrDiscarded(first, first + length);
        if (!element.is_discarded())
            take(element);
    }
    return read;
}
