#pragma once
// Qt's model tester over one model for as long as a ModelChecks lives: after every signal the model
// sends it checks the model's rows and indexes against what the signal announced (an insertion or
// removal changes the row count by its size, dataChanged names valid rows of one parent, the same
// row gives the same index, a list has no children). The tester speaks through warnings of the
// category "qt.modeltest"; each one becomes a failure of the running test, in the tester's words.
#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QVariantList>
#include <memory>

class ModelChecks {
public:
    explicit ModelChecks(QAbstractItemModel *model);
    ~ModelChecks();
    ModelChecks(const ModelChecks &) = delete;
    ModelChecks &operator=(const ModelChecks &) = delete;

private:
    static void report(QtMsgType type, const QMessageLogContext &context, const QString &message);

    static ModelChecks *s_current;      // the newest live one
    static QtMessageHandler s_previous; // the handler before the first one

    ModelChecks *_outer;
    std::unique_ptr<QAbstractItemModelTester> _tester;
};

// What `role` holds in each row of a flat model, top to bottom.
QVariantList roleColumn(const QAbstractItemModel &model, int role);
