/*
 * Turns a caught exception into display text: the pointer overload rethrows to recover the type,
 * and the reference overload prefers an AppError's virtual toString to what().
 */
#include "utils/errors.h"

QString errorText(const std::exception &e)
{
    if (auto app = dynamic_cast<const AppError *>(&e))
        return app->toString();
    return QString::fromUtf8(e.what());
}

QString errorText(std::exception_ptr e)
{
    try {
        // The pointer must not be null, since rethrowing a null exception_ptr is undefined.
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return errorText(ex);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString withoutFirstException(QString text)
{
    static const QString marker = QStringLiteral("Exception: ");
    const qsizetype at = text.indexOf(marker);
    if (at >= 0)
        text.remove(at, marker.size());
    return text;
}
