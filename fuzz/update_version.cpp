// The update check's version reader: the text the update source answers, against the running
// version and against another text.
#include "fuzz_common.h"
#include "services/core/update_service.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const qsizetype cut = bytes.indexOf('\n');
    // As the check reads an answer: UTF-8 text, trimmed.
    const QString a = QString::fromUtf8(bytes.left(cut < 0 ? bytes.size() : cut)).trimmed();
    const QString b = cut < 0 ? QStringLiteral("1.0.0") : QString::fromUtf8(bytes.mid(cut + 1)).trimmed();
    UpdateService::_parseVersion(a);
    // "Newer" is an order: never both ways, never a version newer than itself.
    require(!UpdateService::_isNewer(a, a));
    require(!(UpdateService::_isNewer(a, b) && UpdateService::_isNewer(b, a)));
    UpdateService::_isNewer(QStringLiteral("1.0.0"), a);
    return 0;
}
