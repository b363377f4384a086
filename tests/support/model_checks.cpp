#include "support/model_checks.h"

#include <gtest/gtest.h>
#include <utility>

ModelChecks *ModelChecks::s_current = nullptr;
QtMessageHandler ModelChecks::s_previous = nullptr;

ModelChecks::ModelChecks(QAbstractItemModel *model) : _outer(std::exchange(s_current, this))
{
    if (!_outer)
        s_previous = qInstallMessageHandler(report);
    // Built after the handler: the tester checks the model once already as it is made.
    _tester
        = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Warning);
}

ModelChecks::~ModelChecks()
{
    _tester.reset();
    s_current = _outer;
    if (!_outer)
        qInstallMessageHandler(s_previous);
}

void ModelChecks::report(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "qt.modeltest") == 0) {
        ADD_FAILURE() << "QAbstractItemModelTester: " << message.toStdString();
        return;
    }
    // Everything else goes where it went before (Qt returns its default handler when none was set).
    s_previous(type, context, message);
}

QVariantList roleColumn(const QAbstractItemModel &model, int role)
{
    QVariantList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.append(model.data(model.index(row, 0), role));
    return out;
}
