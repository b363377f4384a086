#pragma once
// What every fuzz target shares: Qt's messages off (a reader that logs would flood the run), and
// the JSON text of an input.
#include "utils/json.h"
#include "utils/json_parse.h"

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline void quietQt()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

inline Json parseInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    return parseJsonOrDiscarded(text, text + size);
}

// A property of the reader that must hold for every input; its failure is a finding.
inline void require(bool holds)
{
    if (!holds)
        std::abort();
}
