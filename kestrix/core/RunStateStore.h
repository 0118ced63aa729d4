#pragma once

#include <QString>

// Run-time state that outlives the run (what a DNS name was last set to):
// never a setting, so never in Kestrix.INI. A value is kept the moment it
// is set.
class RunStateStore
{
public:
    virtual ~RunStateStore() = default;
    virtual QString value(const QString &key) const = 0;
    // An empty value removes the key.
    virtual void setValue(const QString &key, const QString &value) = 0;
};
