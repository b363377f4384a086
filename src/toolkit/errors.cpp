/*
 * Gives an exception's text; the exception_ptr form, which needs a non-null pointer, rethrows it
 * to recover the type.
 */
#include "toolkit/errors.h"

QString errorText(const std::exception &e)
{
    if (auto app = dynamic_cast<const AppError *>(&e))
        return app->toString();
    return QString::fromUtf8(e.what());
}

QString errorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return errorText(ex);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
