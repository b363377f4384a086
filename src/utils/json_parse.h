#pragma once
// The one way outside JSON text (answers, stored files) becomes a value: nesting deeper than
// kMaxJsonDepth is refused as an ordinary parse error before any value is built, because a very
// deep value overflows the stack when it is copied or compared.
#include "utils/json.h"

#include <cstddef>
#include <string_view>

inline constexpr std::size_t kMaxJsonDepth = 512;

// Raises Json::parse_error (a Json::exception) on malformed or too deeply nested text.
Json parseJson(std::string_view text);
Json parseJson(const char *first, const char *last);

// The same, answering a discarded value (is_discarded()) instead of raising.
Json parseJsonOrDiscarded(std::string_view text);
Json parseJsonOrDiscarded(const char *first, const char *last);
