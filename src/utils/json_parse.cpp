/*
 * Scans the raw text for nesting depth first and hands it to the JSON parser only when the depth
 * is within the limit. The raising and the discarding variants share that scan and differ only in
 * how they report failure. The pointer overloads wrap their range in a string_view and forward it,
 * so last must not lie before first.
 */
#include "utils/json_parse.h"

namespace {

// The offset of the first bracket that opens level kMaxJsonDepth + 1, or npos. Brackets inside
// strings do not count; text that is not JSON is left to the parser to refuse.
std::size_t tooDeepAt(std::string_view text)
{
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string and let later
            // brackets in it be counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // Depth falls again at each closing bracket, so siblings do not add up: [[],[]]
            // reaches only 2.
            if (++depth > kMaxJsonDepth)
                return i;
            break;
        case ']':
        case '}':
            // The depth is unsigned; a stray closing bracket at level 0 would otherwise wrap it to
            // a huge value.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return std::string_view::npos;
}

Json::parse_error tooDeepError(std::size_t offset)
{
    // The scan's offset starts at 0 while the parser's byte positions start at 1.
    return Json::parse_error::create(101, offset + 1,
                                     "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
}

} // namespace

Json parseJson(std::string_view text)
{
    if (const std::size_t at = tooDeepAt(text); at != std::string_view::npos)
        throw tooDeepError(at);
    return Json::parse(text.begin(), text.end());
}

Json parseJson(const char *first, const char *last)
{
    return parseJson(std::string_view(first, static_cast<std::size_t>(last - first)));
}

Json parseJsonOrDiscarded(std::string_view text)
{
    if (tooDeepAt(text) != std::string_view::npos)
        return Json(Json::value_t::discarded);
    // The last argument turns exceptions off, so malformed text also comes back as a discarded
    // value.
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

Json parseJsonOrDiscarded(const char *first, const char *last)
{
    return parseJsonOrDiscarded(std::string_view(first, static_cast<std::size_t>(last - first)));
}
