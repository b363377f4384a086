#include "zavik_native_view/zavik_native_view.h"

QCoro::Task<void> ZavikNativeView::ensureInitialized()
{
    co_return;
}
