#pragma once
#include <QString>
#include <functional>

// The user's known folders. Each lookup may fail (no such folder can be had): it then throws.
// Tests steer the folders through XDG_* variables, or replace a lookup with setOverride.
class KnownFolders {
public:
    enum class Folder { Documents, Downloads, Temporary, ApplicationSupport };
    static QString documents();
    static QString downloads();
    static QString temporary();
    static QString applicationSupport(); // created when missing

    // Test seam: the function answers the lookup (and may throw); empty restores the real lookup.
    static void setOverride(Folder folder, std::function<QString()> lookup);
};
