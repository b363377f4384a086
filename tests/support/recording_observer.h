#pragma once
// A navigator observer that writes every notification as one line, for tests of screens that
// navigate: "push B over A", "pop B to A", "remove D under A", "replace C by D" ("-" for none).
#include "toolkit/navigator.h"

#include <QStringList>

struct RecordingObserver : NavigatorObserver {
    QStringList log;
    static QString n(Route *r) { return r ? r->name() : QStringLiteral("-"); }
    void didPush(Route *r, Route *p) override { log << "push " + n(r) + " over " + n(p); }
    void didPop(Route *r, Route *p) override { log << "pop " + n(r) + " to " + n(p); }
    void didRemove(Route *r, Route *p) override { log << "remove " + n(r) + " under " + n(p); }
    void didReplace(Route *r, Route *o) override { log << "replace " + n(o) + " by " + n(r); }
};
