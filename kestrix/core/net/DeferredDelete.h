#pragma once

#include <QObject>
#include <memory>

// Owns a QObject that may be released from inside one of its own signals
// (a socket that closed): it is deleted on the next event-loop pass. Give
// the object a parent as well, so that it does not outlive its owner when
// no event loop runs any more; Qt drops the pending deletion then.
struct DeferredDelete
{
    void operator()(QObject *object) const
    {
        if (object) {
            object->disconnect();
            object->deleteLater();
        }
    }
};

template<typename T>
using DeferredPtr = std::unique_ptr<T, DeferredDelete>;
